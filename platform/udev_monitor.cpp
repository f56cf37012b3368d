/*
 * Wraps libudev's netlink monitor for USB device and SCSI generic events. Open builds a udev
 * context and a monitor filtered to those two subsystems, enables receiving and makes the
 * descriptor non-blocking; each failure returns nullptr with a message. The monitor keeps its
 * context alive as a member. ReadEvent then turns each received device into a code and a node
 * path.
 */
#include "platform/udev_monitor.h"

#include <fcntl.h>
#include <libudev.h>

#include <cerrno>
#include <cstring>

#include "platform/udev_event_code.h"

namespace qfw {
namespace {

struct DeviceUnref {
  void operator()(udev_device* device) const { udev_device_unref(device); }
};

struct QueueUnref {
  void operator()(udev_queue* queue) const { udev_queue_unref(queue); }
};

std::string ErrnoText(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

void UdevMonitor::UdevUnref::operator()(udev* context) const { udev_unref(context); }
void UdevMonitor::MonitorUnref::operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }

// Members are destroyed in reverse declaration order, so the monitor is released before its
// context.
UdevMonitor::UdevMonitor(std::unique_ptr<udev, UdevUnref> context, std::unique_ptr<udev_monitor, MonitorUnref> monitor)
    : context_(std::move(context)), monitor_(std::move(monitor)) {}

UdevMonitor::~UdevMonitor() = default;

std::unique_ptr<UdevMonitor> UdevMonitor::Open(std::string& error) {
  // Cleared so that a failure which leaves errno untouched reports no stale error.
  errno = 0;
  std::unique_ptr<udev, UdevUnref> context(udev_new());
  if (!context) {
    error = ErrnoText("udev_new", errno);
    return nullptr;
  }
  std::unique_ptr<udev_monitor, MonitorUnref> monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
  if (!monitor) {
    error = ErrnoText("cannot open the udev netlink monitor", errno);
    return nullptr;
  }
  if (const int result = udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device");
      result < 0) {
    // libudev returns negative error numbers here, hence the negation.
    error = ErrnoText("udev filter usb/usb_device", -result);
    return nullptr;
  }
  if (const int result = udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "scsi_generic", nullptr);
      result < 0) {
    error = ErrnoText("udev filter scsi_generic", -result);
    return nullptr;
  }
  if (const int result = udev_monitor_enable_receiving(monitor.get()); result < 0) {
    error = ErrnoText("cannot receive udev events", -result);
    return nullptr;
  }
  // Non-blocking lets ReadEvent return nothing instead of waiting when the queue is empty.
  if (!MakeNonBlocking(udev_monitor_get_fd(monitor.get()))) {
    error = ErrnoText("cannot make the udev monitor non-blocking", errno);
    return nullptr;
  }
  return std::unique_ptr<UdevMonitor>(new UdevMonitor(std::move(context), std::move(monitor)));
}

bool UdevMonitor::DaemonRuns() {
  const std::unique_ptr<udev, UdevUnref> context(udev_new());
  if (!context) return false;
  const std::unique_ptr<udev_queue, QueueUnref> queue(udev_queue_new(context.get()));
  // A context or queue that cannot be made counts as no daemon.
  return queue && udev_queue_get_udev_is_active(queue.get()) != 0;
}

int UdevMonitor::Fd() const { return udev_monitor_get_fd(monitor_.get()); }

std::optional<DeviceEvent> UdevMonitor::ReadEvent() {
  const std::unique_ptr<udev_device, DeviceUnref> device(udev_monitor_receive_device(monitor_.get()));
  if (!device) {
    return std::nullopt;
  }
  const char* action = udev_device_get_action(device.get());
  const char* node = udev_device_get_devnode(device.get());
  // Falls back to the sysfs path when the device has no /dev node, so the event still names the
  // device.
  if (node == nullptr) node = udev_device_get_syspath(device.get());
  // A missing action maps through the empty string to kConfigChanged.
  return DeviceEvent{.code = DeviceEventCodeForAction(action ? action : ""), .node = node ? node : ""};
}

}  // namespace qfw
