#include "platform/signal_hold.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qfw {
namespace {

constexpr std::array<int, 4> kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 3> kPauseSignals{SIGTSTP, SIGTTIN, SIGTTOU};

bool IsPause(int signal) { return std::ranges::find(kPauseSignals, signal) != kPauseSignals.end(); }
bool IsWatched(int signal) { return IsPause(signal) || std::ranges::find(kStopSignals, signal) != kStopSignals.end(); }

std::atomic<bool> installed{false};
struct sigaction previousPipeAction {};
sigset_t previousMask;

std::mutex temporariesMutex;
std::vector<std::filesystem::path> temporaries;

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  for (const int signal : kPauseSignals) sigaddset(&set, signal);
  return set;
}

[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a closed terminal or pipe: the notice is lost, the job goes on
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The signal's own action: the watcher lets it through to itself. A pause
// stops the whole program until SIGCONT, and the watcher goes on from here.
void EndBySignal(int signal) {
  if (!IsPause(signal)) RemoveRegisteredTemporaryFiles();
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  if (IsPause(signal)) {
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
    return;
  }
  // Not reached for the stop signals, whose default action ends the program.
  std::_Exit(128 + signal);
}

}  // namespace

SignalHold::SignalHold(int noticeFd, Ending ending, AfterTheFirstHold after)
    : noticeFd_(noticeFd), ending_(ending ? ending : EndBySignal), after_(after) {
  if (installed.exchange(true)) throw std::logic_error("one SignalHold per process");
  const sigset_t set = StopSet();
  if (pthread_sigmask(SIG_BLOCK, &set, &previousMask) != 0) {
    installed = false;
    throw std::runtime_error("cannot block the stop signals");
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipeAction);
  try {
    signals_ = UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
    if (!signals_.Valid()) ThrowErrno("signalfd");
    wakeup_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!wakeup_.Valid()) ThrowErrno("eventfd");
    watcher_ = std::thread([this] { Watch(); });
  } catch (...) {
    sigaction(SIGPIPE, &previousPipeAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    installed = false;
    throw;
  }
}

SignalHold::~SignalHold() {
  const std::uint64_t one = 1;
  // An eventfd write fails only when its counter is full, which wakes the
  // watcher all the same.
  [[maybe_unused]] const ssize_t written = ::write(wakeup_.Get(), &one, sizeof one);
  watcher_.join();
  // Whatever arrived since the watcher's last look is dropped, not let loose
  // on a program that is past its job.
  const sigset_t set = StopSet();
  const timespec now{};
  while (sigtimedwait(&set, nullptr, &now) > 0) {
  }
  sigaction(SIGPIPE, &previousPipeAction, nullptr);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  installed = false;
}

void SignalHold::Begin() {
  const std::lock_guard lock(mutex_);
  ++depth_;
  begun_ = true;
}

// A pause put off by the hold comes now, unless requests are held to the end.
void SignalHold::End() {
  const std::lock_guard lock(mutex_);
  if (depth_ > 0) --depth_;
  if (Holding() || pausePending_ == 0) return;
  const int pause = std::exchange(pausePending_, 0);
  ending_(pause);
}

bool SignalHold::Holding() const {
  return depth_ > 0 || (begun_ && after_ == AfterTheFirstHold::HeldToTheEnd);
}

int SignalHold::HeldSignal() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

void SignalHold::Deliver(int signal) {
  if (!IsWatched(signal)) {
    ::kill(::getpid(), signal);  // not one of the watcher's (SIGPIPE): nothing to wait for
    return;
  }
  std::unique_lock lock(mutex_);
  const unsigned long before = dispatchCount_;
  ::kill(::getpid(), signal);
  dispatched_.wait(lock, [&] { return dispatchCount_ != before; });
}

void SignalHold::Watch() {
  std::array<pollfd, 2> fds{{{signals_.Get(), POLLIN, 0}, {wakeup_.Get(), POLLIN, 0}}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    if (::read(signals_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      Dispatch(static_cast<int>(info.ssi_signo));
    }
  }
}

// Decided under the lock: a hold that begins meanwhile waits for the
// program's end (or its pause) and never starts a write that is cut off.
// The notice is written outside it, so that a stalled terminal never keeps
// a job from its hold.
void SignalHold::Dispatch(int signal) {
  bool notice = false;
  {
    const std::lock_guard lock(mutex_);
    if (!Holding()) {
      ending_(signal);
    } else {
      int& kept = IsPause(signal) ? pausePending_ : held_;
      if (kept == 0) kept = signal;
      notice = !std::exchange(noticed_, true);
    }
    ++dispatchCount_;
  }
  if (notice) WriteAll(noticeFd_, std::string(kHeldSignalNotice) + "\n");
  dispatched_.notify_all();
}

TemporaryFileRegistration::TemporaryFileRegistration(std::filesystem::path path) : path_(std::move(path)) {
  const std::lock_guard lock(temporariesMutex);
  temporaries.push_back(path_);
}

TemporaryFileRegistration::~TemporaryFileRegistration() {
  const std::lock_guard lock(temporariesMutex);
  if (const auto it = std::find(temporaries.begin(), temporaries.end(), path_); it != temporaries.end()) {
    temporaries.erase(it);
  }
}

void RemoveRegisteredTemporaryFiles() {
  const std::lock_guard lock(temporariesMutex);
  for (const auto& path : temporaries) ::unlink(path.c_str());
}

}  // namespace qfw
