/*
 * Holds the keep-alive clock's request timing while an authorisation prompt waits, and resumes it
 * afterwards. Begin and End do nothing until Attach has given a clock, and they take the output
 * lock only when Attach was given one.
 */
#include "app/cli/authorisation_wait.h"

namespace qfw::cli {

void AuthorisationWait::Attach(KeepAliveClock& keepAlive, std::mutex* outputLock) {
  keepAlive_ = &keepAlive;
  lock_ = outputLock;
}

template <typename Change>
void AuthorisationWait::Apply(Change change) {
  if (keepAlive_ == nullptr) return;
  if (lock_ == nullptr) {
    change(*keepAlive_);
    return;
  }
  const std::lock_guard guard(*lock_);
  change(*keepAlive_);
}

void AuthorisationWait::Begin() {
  Apply([](KeepAliveClock& keepAlive) { keepAlive.HoldRequest(); });
}

void AuthorisationWait::End() {
  Apply([](KeepAliveClock& keepAlive) { keepAlive.ResumeRequest(); });
}

}  // namespace qfw::cli
