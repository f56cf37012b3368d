#pragma once
// Waiting for devices to come or go: hot-plug events where the machine
// delivers them (udev, platform/udev_device_changes.h), a short poll on the
// clock where it does not.

#include <algorithm>
#include <chrono>

#include "device/clock.h"

namespace qfw {

class DeviceChanges {
 public:
  virtual ~DeviceChanges() = default;
  // Returns when a device may have come or gone, and at the latest after
  // limit. Returning early without a change is allowed: callers look again.
  virtual void WaitForChange(std::chrono::milliseconds limit) = 0;
};

// Without events: a pause of at most interval on the clock, after which the
// caller looks again.
class PolledDeviceChanges final : public DeviceChanges {
 public:
  PolledDeviceChanges(Clock& clock, std::chrono::milliseconds interval) : clock_(clock), interval_(interval) {}
  void WaitForChange(std::chrono::milliseconds limit) override {
    clock_.Sleep(std::max(std::chrono::milliseconds{1}, std::min(limit, interval_)));
  }

 private:
  Clock& clock_;
  const std::chrono::milliseconds interval_;
};

}  // namespace qfw
