#pragma once
// Hot-plug events of USB devices and SCSI generic nodes from udev's netlink
// monitor, as device events (udev_event_code.h gives their codes). The descriptor
// is non-blocking: wait for it to become readable (poll, an event loop),
// then read codes until there are none.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/device_events.h"

struct udev;
struct udev_monitor;

namespace qfw {

class UdevMonitor {
 public:
  // Opens the monitor for subsystem "usb" devtype "usb_device" and
  // subsystem "scsi_generic". Returns nullptr and sets error when the
  // netlink socket cannot be had (no udev, or a container without it).
  static std::unique_ptr<UdevMonitor> Open(std::string& error);
  // Whether a udev daemon runs on this machine (its control socket is
  // there). Without one the monitor opens but never hears of a device.
  static bool DaemonRuns();

  ~UdevMonitor();
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  // The descriptor that becomes readable when events are pending.
  int Fd() const;
  // The next pending event; nothing when none is pending.
  std::optional<DeviceEvent> ReadEvent();

 private:
  struct UdevUnref {
    void operator()(udev* context) const;
  };
  struct MonitorUnref {
    void operator()(udev_monitor* monitor) const;
  };

  UdevMonitor(std::unique_ptr<udev, UdevUnref> context, std::unique_ptr<udev_monitor, MonitorUnref> monitor);

  std::unique_ptr<udev, UdevUnref> context_;
  std::unique_ptr<udev_monitor, MonitorUnref> monitor_;
};

}  // namespace qfw
