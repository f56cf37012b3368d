#pragma once
// What the flash commands of one piece of work did to a device: whether
// they changed its flash and where they wrote, and what failed and why.
// An operation keeps this record of its own work and hands it back with
// its result, so a program can say what a failure left behind.

#include <cstdint>
#include <vector>

#include "device/flash_events.h"
#include "device/transport.h"

namespace qfw {

struct FlashRange {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  bool operator==(const FlashRange&) const = default;
};

struct FlashWork {
  // A write or an erase reached the device (it was opened and sent,
  // whatever came back): its flash may have changed.
  bool flashChanged = false;
  // The ranges that completed writes covered, joined, in address order.
  std::vector<FlashRange> written;
  // Why requests failed, each reason once, in the order they came.
  std::vector<TransportError> failures;
  // The last status read found the flash busy: it never became ready.
  bool flashStayedBusy = false;
};

// Records the flash events of its transport while it lives.
class FlashWorkRecorder final : public FlashEvents {
 public:
  explicit FlashWorkRecorder(Transport& transport) : subscription_(transport.FlashNews(), *this) {}

  const FlashWork& Work() const { return work_; }

  void OnFlashCommand(const std::string& path, const FlashCommand& command) override;
  void OnFlashState(const std::string& path, FlashState state) override;
  void OnRequestFailed(const std::string& path, TransportError error) override;

 private:
  void AddWritten(FlashRange range);

  FlashWork work_;
  FlashEventSubscription subscription_;  // last: hears nothing before the rest exists
};

}  // namespace qfw
