#pragma once
// Device changes from udev: the wait sleeps in poll() on the udev monitor
// and returns when a USB device or SCSI generic node comes or goes. Events
// can be lost (a full socket buffer), so it also returns after lookAnyway
// without one and the caller looks again.

#include <chrono>
#include <memory>
#include <string>

#include "device/device_changes.h"
#include "platform/udev_monitor.h"

namespace qfw {

class UdevDeviceChanges final : public DeviceChanges {
 public:
  static constexpr std::chrono::milliseconds kLookAnyway{250};

  // Nothing, with the reason in why, when no udev daemon runs here (as in a
  // small guest or a container: its netlink socket would open but stay
  // silent) or its monitor cannot be had.
  static std::unique_ptr<UdevDeviceChanges> Open(std::string& why);

  void WaitForChange(std::chrono::milliseconds limit) override;

 private:
  explicit UdevDeviceChanges(std::unique_ptr<UdevMonitor> monitor) : monitor_(std::move(monitor)) {}

  std::unique_ptr<UdevMonitor> monitor_;
};

}  // namespace qfw
