/*
 * Collects the launcher's and helper's standard error through a pipe made in the constructor. The
 * child's end is handed to the child and closed here by Started. Pump reads what is there without
 * blocking, and Drain polls until the pipe closes or a deadline passes. Take either holds text, up
 * to a limit, or writes it through to the target. After Release everything is written straight
 * through.
 */
#include "helper/launcher_log.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "helper/helper_log.h"

namespace qfw::helper {
namespace {

// A launcher's complaint is a few lines; a child that writes more while it
// starts keeps only this much held.
constexpr std::size_t kHeldLimit = 4096;
constexpr std::size_t kReadChunk = 4096;

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    // A write cut short by a signal is retried; a partial write continues with the rest.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the program's standard error is gone: nothing to tell it
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

int MillisecondsUntil(Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Rounding up means 0.3 ms left gives 1 ms, not a poll that returns at once. A deadline already
  // past gives 0, and very long waits are capped to fit an int.
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000'000));
}

}  // namespace

LauncherLog::LauncherLog(int target) : target_(target) {
  int ends[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of programs this process runs, unless they are passed on
  // deliberately.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  readEnd_ = UniqueFd(ends[0]);
  childEnd_ = UniqueFd(ends[1]);
  ::fcntl(readEnd_.Get(), F_SETFL, ::fcntl(readEnd_.Get(), F_GETFL) | O_NONBLOCK);
}

void LauncherLog::Pump() {
  while (readEnd_.Valid()) {
    char buffer[kReadChunk];
    const ssize_t count = ::read(readEnd_.Get(), buffer, sizeof buffer);
    if (count > 0) {
      Take({buffer, static_cast<std::size_t>(count)});
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN only means the pipe is empty for now, so the read end is kept. End of file, meaning
      // every writer has closed, or any other error closes it, which ends Pump and Drain loops.
      if (count == 0 || errno != EAGAIN) readEnd_ = UniqueFd();
      return;
    }
  }
}

void LauncherLog::Drain(Deadline deadline) {
  Pump();
  while (readEnd_.Valid()) {
    pollfd entry{.fd = readEnd_.Get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
    // Drain gives up at the deadline or on a poll error; an interrupted poll is simply retried.
    if (ready == 0 || (ready < 0 && errno != EINTR)) return;
    Pump();
  }
}

void LauncherLog::Release() {
  // holding_ is cleared first, so anything taken later goes straight to the target rather than
  // into held_.
  holding_ = false;
  WriteAll(target_, held_);
  held_.clear();
}

std::string LauncherLog::FirstHeldLine() const {
  // Leading line breaks are skipped. For "\nabc\r\ndef" the result is "abc", with its control
  // characters escaped.
  const auto begin = held_.find_first_not_of("\r\n");
  if (begin == std::string::npos) return {};
  const auto end = held_.find_first_of("\r\n", begin);
  return EscapeControls(std::string_view(held_).substr(begin, end == std::string::npos ? end : end - begin));
}

void LauncherLog::Take(std::string_view text) {
  if (!holding_) {
    WriteAll(target_, text);
    return;
  }
  held_.append(text);
  // Text past kHeldLimit bytes is dropped, not the older text, so the start of the launcher's
  // complaint survives.
  if (held_.size() > kHeldLimit) held_.resize(kHeldLimit);
}

}  // namespace qfw::helper
