#pragma once
// Hot-plug events from udev: USB devices and SCSI generic nodes that come
// and go, read from the udev monitor's descriptor. Events can be lost (a
// full socket buffer), so a wait also returns after kLookAnyway without one
// and the caller looks again.

#include <chrono>
#include <memory>
#include <string>

#include "device/device_events.h"
#include "platform/udev_monitor.h"

namespace qfw {

class UdevDeviceEvents final : public DeviceEvents {
 public:
  static constexpr std::chrono::milliseconds kLookAnyway{250};

  // Nothing, with the reason in why, when no udev daemon runs here (as in a
  // small guest or a container: its netlink socket would open but stay
  // silent) or its monitor cannot be had.
  static std::unique_ptr<UdevDeviceEvents> Open(std::string& why);

  std::optional<DeviceEvent> Next() override { return monitor_->ReadEvent(); }
  void WaitForEvent(std::chrono::milliseconds limit) override;
  std::optional<int> ReadableFd() const override { return monitor_->Fd(); }

 private:
  explicit UdevDeviceEvents(std::unique_ptr<UdevMonitor> monitor) : monitor_(std::move(monitor)) {}

  std::unique_ptr<UdevMonitor> monitor_;
};

}  // namespace qfw
