/*
 * Starts the helper as a child through posix_spawnp, with one end of a socket pair as its standard
 * input and output and the log's child end as its standard error, and talks to it over the other
 * end. Write and ReadSome each wait through Await, which polls the socket and the log pipe
 * together and pumps the log, so the helper's lines come out before its answer is handled. Stop
 * closes the socket, signals, reaps within grace through ExitStatus and drains the log, all
 * against one deadline; the destructor calls it with no grace. ExitStatus keeps the status once
 * reaped, so later calls return it without waiting.
 */
#include "helper/helper_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

// Passed to posix_spawnp so the launcher inherits the program's environment.
extern char** environ;

namespace qfw::helper {
namespace {

// The pause between non-blocking waitpid checks: a grace of 100 ms gives about ten checks.
constexpr std::chrono::milliseconds kReapStep{10};
// The size of ReadSome's stack buffer; a larger answer arrives over several calls.
constexpr std::size_t kReadChunk = 16384;

// Rounds up, so a deadline 0.4 ms away gives 1 rather than 0, which poll would take as "return at
// once"; a passed deadline gives 0, and the clamp keeps the value in poll's int.
int MillisecondsUntil(Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000'000));
}

// Standard input and output are both the same socket end. The dup2 copies come without
// close-on-exec, while the originals, opened close-on-exec, fall to the closefrom below.
class SpawnActions {
 public:
  SpawnActions(int childEnd, int logEnd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_adddup2(&actions_, childEnd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, childEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, logEnd, STDERR_FILENO);
    // Nothing else of the program's: a bridge lock's descriptor in a root
    // helper would keep the bridge locked after the program let it go.
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// The child starts with no signal blocked and default dispositions, whatever
// the program holds back itself.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    // Without these flags posix_spawn ignores the mask and default sets given above.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* Get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

}  // namespace

HelperProcess::HelperProcess(const std::vector<std::string>& command, int log) : log_(log) {
  if (command.empty()) throw std::runtime_error("no helper command");
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  socket_ = UniqueFd(ends[0]);
  const UniqueFd childEnd(ends[1]);
  // posix_spawnp wants non-const char*, so the words are copied and argv points into the copy,
  // which lives until the call returns.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const SpawnActions actions(childEnd.Get(), log_.ChildEnd());
  const SpawnAttributes attributes;
  const int error = ::posix_spawnp(&pid_, argv[0], actions.Get(), attributes.Get(), argv.data(), environ);
  log_.Started();
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error(command[0] + ": " + std::strerror(error));
  }
}

HelperProcess::~HelperProcess() { Stop(std::chrono::milliseconds{0}); }

// The deadline is recomputed on every pass, so a pass woken only by log output or by EINTR waits
// just for the time left. Any event on the socket, POLLHUP and POLLERR included, counts as Done;
// the following send or recv then reports the closure.
IoStatus HelperProcess::Await(short events, Deadline deadline) {
  for (;;) {
    // What the helper logged before it answered goes out before the answer
    // is taken.
    log_.Pump();
    pollfd entries[2] = {{.fd = socket_.Get(), .events = events, .revents = 0},
                         {.fd = log_.ReadEnd(), .events = POLLIN, .revents = 0}};
    const int ready = ::poll(entries, 2, MillisecondsUntil(deadline));
    if (ready < 0 && errno != EINTR) return IoStatus::Failed;
    if (entries[0].revents != 0) {
      log_.Pump();
      return IoStatus::Done;
    }
    if (ready == 0) return IoStatus::TimedOut;
  }
}

// MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT keeps a full
// buffer from blocking past the deadline; a partial send only advances the span and waits again.
IoStatus HelperProcess::Write(std::span<const std::uint8_t> bytes, Deadline deadline) {
  while (!bytes.empty()) {
    if (!socket_.Valid()) return IoStatus::Closed;
    const IoStatus ready = Await(POLLOUT, deadline);
    if (ready != IoStatus::Done) return ready;
    const ssize_t written = ::send(socket_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno == EPIPE || errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return IoStatus::Done;
}

// Returns after the first chunk, however short. recv giving 0 means the helper closed its end;
// EAGAIN after a ready poll just waits again.
IoStatus HelperProcess::ReadSome(std::vector<std::uint8_t>& into, Deadline deadline) {
  for (;;) {
    if (!socket_.Valid()) return IoStatus::Closed;
    const IoStatus ready = Await(POLLIN, deadline);
    if (ready != IoStatus::Done) return ready;
    std::uint8_t buffer[kReadChunk];
    const ssize_t count = ::recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) {
      into.insert(into.end(), buffer, buffer + count);
      return IoStatus::Done;
    }
    if (count == 0) return IoStatus::Closed;
    if (errno == EINTR || errno == EAGAIN) continue;
    return errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed;
  }
}

void HelperProcess::Stop(std::chrono::milliseconds grace) {
  // Taken before anything else, so the reap and the log drain share one grace budget.
  const Deadline until = std::chrono::steady_clock::now() + grace;
  socket_ = UniqueFd();
  // Skipped once reaped, since the pid may by then belong to another process.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);  // refused for a helper running as root; the closed connection ends it
    ExitStatus(grace);
  }
  log_.Drain(until);  // the helper's last lines
}

// A child killed by SIGKILL (9) gives 137. A grace of 0 makes exactly one waitpid check. A failed
// waitpid or a passed grace returns nothing and caches nothing, so a later call tries again.
std::optional<int> HelperProcess::ExitStatus(std::chrono::milliseconds grace) {
  if (status_ || pid_ <= 0) return status_;
  const auto until = std::chrono::steady_clock::now() + grace;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(kReapStep);
  }
}

}  // namespace qfw::helper
