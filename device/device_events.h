#pragma once
// Devices that come and go, as the machine reports them: udev's hot-plug
// events on a real machine (platform/udev_device_events.h), the attach and
// detach of an emulated bridge (emulator/emulated_device_events.h), or no
// events at all, where the caller looks again after a short pause on the
// clock. The window's rescans and the terminal program's re-attach wait
// both hear them through this interface.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "device/clock.h"

namespace qfw {

// Device-change event codes, the values the window's rescan judges.
inline constexpr std::uint32_t kDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;
inline constexpr std::uint32_t kDeviceNodesChanged = 0x0007;
inline constexpr std::uint32_t kConfigChanged = 0x0018;

// How often a source without a descriptor is looked at, and how long a wait
// without events pauses: as often as the flash status is polled.
inline constexpr std::chrono::milliseconds kDeviceEventPoll{10};

struct DeviceEvent {
  std::uint32_t code = kConfigChanged;
  std::string node;  // the device's node or path; empty when the source cannot tell
};

class DeviceEvents {
 public:
  virtual ~DeviceEvents() = default;
  // The next pending event; nothing when none is pending. Never waits.
  virtual std::optional<DeviceEvent> Next() = 0;
  // Returns when an event may be pending, and at the latest after limit;
  // the events stay for Next. Returning early without one is allowed:
  // callers look again.
  virtual void WaitForEvent(std::chrono::milliseconds limit) = 0;
  // For an event loop: a descriptor that becomes readable when events are
  // pending; nothing when the loop is to call Next every kDeviceEventPoll.
  virtual std::optional<int> ReadableFd() const { return std::nullopt; }
  // False for a source that never has an event: a loop need not look.
  virtual bool Silent() const { return false; }
};

// No events: a wait is a pause of at most interval on the clock, after
// which the caller looks again.
class PolledDeviceEvents final : public DeviceEvents {
 public:
  explicit PolledDeviceEvents(Clock& clock, std::chrono::milliseconds interval = kDeviceEventPoll)
      : clock_(clock), interval_(interval) {}
  std::optional<DeviceEvent> Next() override { return std::nullopt; }
  void WaitForEvent(std::chrono::milliseconds limit) override {
    clock_.Sleep(std::max(std::chrono::milliseconds{1}, std::min(limit, interval_)));
  }
  bool Silent() const override { return true; }

 private:
  Clock& clock_;
  const std::chrono::milliseconds interval_;
};

// Forgets the events pending now.
inline void DropPendingEvents(DeviceEvents& events) {
  while (events.Next()) {
  }
}

}  // namespace qfw
