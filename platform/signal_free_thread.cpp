#include "platform/signal_free_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace qfw {
namespace {

// Blocks every signal in the calling thread for as long as it lives, then
// puts the former mask back. A thread started meanwhile inherits the
// blocked mask.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    ::sigfillset(&all);
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &all, &previous_); error != 0) {
      throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
  }
  ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace

std::jthread StartSignalFreeThread(std::function<void(std::stop_token)> body) {
  const AllSignalsBlocked blocked;
  return std::jthread(std::move(body));
}

}  // namespace qfw
