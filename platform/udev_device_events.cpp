#include "platform/udev_device_events.h"

#include <poll.h>

#include <algorithm>

namespace qfw {

std::unique_ptr<UdevDeviceEvents> UdevDeviceEvents::Open(std::string& why) {
  if (!UdevMonitor::DaemonRuns()) {
    why = "no udev daemon runs here";
    return nullptr;
  }
  auto monitor = UdevMonitor::Open(why);
  if (!monitor) return nullptr;
  return std::unique_ptr<UdevDeviceEvents>(new UdevDeviceEvents(std::move(monitor)));
}

void UdevDeviceEvents::WaitForEvent(std::chrono::milliseconds limit) {
  const auto timeout = std::clamp(limit, std::chrono::milliseconds{1}, kLookAnyway);
  pollfd watched{.fd = monitor_->Fd(), .events = POLLIN, .revents = 0};
  // A signal ends the wait early (EINTR); the caller looks and waits again.
  ::poll(&watched, 1, static_cast<int>(timeout.count()));
}

}  // namespace qfw
