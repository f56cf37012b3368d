#pragma once
// The helper as a child process: started through its launcher (pkexec, or
// a stand-in) with one end of a socket pair as its standard input and
// output, and a pipe as its standard error, held back until the helper has
// greeted and then passed on to the program's, so the helper's log reaches
// the user (see LauncherLog). Reads and writes wait at most until a
// deadline, passing the log on while they wait.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "helper/launcher_log.h"
#include "platform/unique_fd.h"

namespace qfw::helper {

enum class IoStatus { Done, Closed, TimedOut, Failed };

class HelperProcess {
 public:
  // Starts command (command[0] looked up in PATH); its standard error goes
  // to log once released. Throws std::runtime_error saying why when it
  // cannot be started.
  explicit HelperProcess(const std::vector<std::string>& command, int log = STDERR_FILENO);
  // Closes the connection and ends the child (see Stop).
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  IoStatus Write(std::span<const std::uint8_t> bytes, Deadline deadline);
  // Appends the bytes that are there (at least one) to into.
  IoStatus ReadSome(std::vector<std::uint8_t>& into, Deadline deadline);

  // Closes the connection, asks the child to end with SIGKILL (a helper
  // running as root cannot be signalled by an ordinary user; closing the
  // connection ends it once its request returns) and reaps it if it has
  // ended within grace.
  void Stop(std::chrono::milliseconds grace);
  // How the child ended: its exit status, or 128 + the signal; nothing
  // while it runs (waits up to grace for it).
  std::optional<int> ExitStatus(std::chrono::milliseconds grace);

  // The helper has greeted: its standard error goes on to the program's.
  void ReleaseLog() { log_.Release(); }
  // The first line the launcher wrote while the helper was starting (why
  // pkexec refused, say); empty when it wrote none.
  std::string FirstLogLine() const { return log_.FirstHeldLine(); }

 private:
  // Waits until the connection is ready for events or the deadline passes.
  IoStatus Await(short events, Deadline deadline);

  LauncherLog log_;
  UniqueFd socket_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace qfw::helper
