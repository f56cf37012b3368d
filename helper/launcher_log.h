#pragma once
// The standard error of the helper's launcher (pkexec) and of the helper it
// becomes, read from a pipe. While the helper starts it is held back: a
// launcher that refuses says so in words of its own, which the program
// quotes in its one message about the failed start instead of letting them
// stand as lines of their own around it. Once the helper has greeted, what
// was held and everything after it goes on to the program's standard error
// (the helper's log, its audit lines among them).
//
// pkexec asks for a password on the terminal itself (/dev/tty), not on its
// standard error, so holding the pipe back hides no prompt.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace qfw::helper {

using Deadline = std::chrono::steady_clock::time_point;

class LauncherLog {
 public:
  // target: where the text goes once released (the program's standard
  // error). Throws std::runtime_error when no pipe can be made.
  explicit LauncherLog(int target);

  // The end the child's standard error is to be; Started closes this side's
  // copy once the child has its own.
  int ChildEnd() const { return childEnd_.Get(); }
  void Started() { childEnd_ = UniqueFd(); }

  // The end to poll for reading; -1 once every writer has closed it.
  int ReadEnd() const { return readEnd_.Get(); }
  // Takes what is there, without waiting.
  void Pump();
  // Takes what comes until every writer has closed the pipe or the deadline.
  void Drain(Deadline deadline);

  // Passes on what was held, and from now on everything as it comes.
  void Release();
  // The first line of what was held, control characters escaped; empty
  // when nothing was.
  std::string FirstHeldLine() const;

 private:
  void Take(std::string_view text);

  int target_;
  UniqueFd readEnd_;
  UniqueFd childEnd_;
  bool holding_ = true;
  std::string held_;
};

}  // namespace qfw::helper
