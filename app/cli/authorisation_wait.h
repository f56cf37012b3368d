#pragma once
// While the helper's start waits for the user's authorisation (pkexec's
// password prompt), nothing is sent to a bridge: the busy notices say
// nothing, and the request that wanted the helper counts its busy time from
// the moment the start is over. The keep-alive clock is attached once the
// terminal's stack exists (a start before that, ahead of the scan, has no
// notices to hold back); the request watchdog's thread looks at the clock
// under the output lock, which Begin and End take too.

#include <mutex>

#include "device/keep_alive_clock.h"

namespace qfw::cli {

class AuthorisationWait {
 public:
  // outputLock: nullptr when no watchdog runs.
  void Attach(KeepAliveClock& keepAlive, std::mutex* outputLock);

  void Begin();
  void End();

 private:
  template <typename Change>
  void Apply(Change change);

  KeepAliveClock* keepAlive_ = nullptr;
  std::mutex* lock_ = nullptr;
};

}  // namespace qfw::cli
