/*
 * Wraps another PassThrough so that the keep-alive clock hears when each request starts and ends.
 * A thread that takes no signals calls the clock's Check once every period while a request is in
 * flight. Every touch of the clock and of inFlight_ happens under the shared output lock.
 */
#include "platform/request_watchdog.h"

#include "platform/signal_free_thread.h"

namespace qfw {
namespace {

// Calls its function when the scope ends, however it ends.
template <typename Function>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(Function function) : function_(std::move(function)) {}
  // Runs on return and on exception alike, so inFlight_ never stays set after inner_ throws.
  ~AtScopeEnd() { function_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Function function_;
};

}  // namespace

RequestWatchdog::RequestWatchdog(PassThrough& inner, KeepAliveClock& keepAlive, std::mutex& outputLock,
                                 std::chrono::milliseconds period)
    : inner_(inner),
      keepAlive_(keepAlive),
      lock_(outputLock),
      period_(period),
      thread_(StartSignalFreeThread([this](std::stop_token stop) { Watch(std::move(stop)); })) {}

ScsiResult RequestWatchdog::Execute(const std::string& path, const ScsiRequest& request) {
  {
    const std::lock_guard guard(lock_);
    keepAlive_.RequestStarted(path);
    inFlight_ = true;
  }
  // The notification comes after the lock is released, so the woken watcher can take the lock at
  // once.
  wake_.notify_one();
  const AtScopeEnd ended([this] { Ended(); });
  return inner_.Execute(path, request);
}

void RequestWatchdog::LockWaitBegins() {
  const std::lock_guard guard(lock_);
  keepAlive_.RequestWaits();
}

void RequestWatchdog::LockWaitEnds() {
  const std::lock_guard guard(lock_);
  keepAlive_.RequestProceeds();
}

void RequestWatchdog::Ended() {
  const std::lock_guard guard(lock_);
  inFlight_ = false;
  keepAlive_.RequestEnded();
}

void RequestWatchdog::Watch(std::stop_token stop) {
  std::unique_lock lock(lock_);
  while (!stop.stop_requested()) {
    if (!inFlight_) {
      // Sleeps until a request starts or a stop is asked for; the loop then checks the stop again.
      wake_.wait(lock, stop, [this] { return inFlight_; });
      continue;
    }
    // Wakes after the period, or at once when asked to stop.
    wake_.wait_for(lock, stop, period_, [] { return false; });
    // The request may have ended during the wait; Check runs only while it is still in flight.
    if (inFlight_ && !stop.stop_requested()) keepAlive_.Check();
  }
}

}  // namespace qfw
