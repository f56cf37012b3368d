#pragma once
// A pass-through that answers every request from a recording (--replay), in
// the recorded order, after as long as the request took when it was
// recorded (on the program's clock: virtual time in tests, real time by
// hand). The first request that is not the recorded one (another device,
// direction, CDB, length or data, or one more than the recording holds)
// stops the run: ReplayDivergence names both, and every request after it
// is refused the same way.
//
// Below it, the emulated machine the recording was made on (the capture of
// the bridge) still gets every request, so that its flash, its resets and
// its returns follow the run; its answers are dropped.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/request_recording.h"
#include "device/clock.h"
#include "device/pass_through.h"

namespace qfw {

class ReplayDivergence : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RequestReplay final : public PassThrough {
 public:
  // below: where requests also go (nothing: nowhere).
  // stop, when given, hears a divergence before the request throws.
  RequestReplay(Recording recording, PassThrough* below, Clock& clock,
                std::function<void(const std::string&)> stop = {});
  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override;

  // After the run: what is wrong when the program sent fewer requests than
  // the recording holds.
  std::optional<std::string> Unanswered() const;

 private:
  [[noreturn]] void Diverge(const std::string& what);
  void Forward(const std::string& path, const ScsiRequest& request, const RecordedExchange& recorded);

  Recording recording_;
  PassThrough* below_;
  Clock& clock_;
  std::function<void(const std::string&)> stop_;
  std::size_t next_ = 0;
  std::optional<std::string> divergence_;
};

}  // namespace qfw
