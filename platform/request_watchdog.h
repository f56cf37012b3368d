#pragma once
// Keeps the busy keep-alive going while a single request blocks in the
// driver (a device that does not answer is given up only after the
// request's time-out: 10, 20 or 100 s). A thread of its own, which takes no
// signals, looks at the keep-alive every `period` while a request is under
// way.
//
// The thread writes only while the program's own thread is inside the
// driver, and it holds the output lock while it does: whatever else may
// write at that time (the diagnostics of the layers below) takes the same
// lock. Once a request has returned, the thread writes nothing until the
// next one starts.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "device/keep_alive_clock.h"
#include "device/locking_pass_through.h"
#include "device/pass_through.h"

namespace qfw {

inline constexpr std::chrono::milliseconds kWatchdogPeriod{100};

// A request that waits for a bridge's lock below the watchdog is not busy
// in the driver meanwhile: the watchdog hears of those waits.
class RequestWatchdog final : public PassThrough, public LockWaitWatcher {
 public:
  RequestWatchdog(PassThrough& inner, KeepAliveClock& keepAlive, std::mutex& outputLock,
                  std::chrono::milliseconds period = kWatchdogPeriod);
  RequestWatchdog(const RequestWatchdog&) = delete;
  RequestWatchdog& operator=(const RequestWatchdog&) = delete;

  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override;
  void LockWaitBegins() override;
  void LockWaitEnds() override;

 private:
  void Watch(std::stop_token stop);
  void Ended();

  PassThrough& inner_;
  KeepAliveClock& keepAlive_;
  std::mutex& lock_;
  const std::chrono::milliseconds period_;
  std::condition_variable_any wake_;
  bool inFlight_ = false;   // guarded by lock_
  // Last: starts once everything it uses exists, and is stopped and joined
  // first when the watchdog goes.
  std::jthread thread_;
};

}  // namespace qfw
