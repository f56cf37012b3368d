/*
 * Maps udev action names to device-change codes; anything other than add or remove, the empty
 * string included, gives kConfigChanged.
 */
#include "platform/udev_event_code.h"

#include "device/device_events.h"

namespace qfw {

std::uint32_t DeviceEventCodeForAction(std::string_view action) {
  if (action == "add") return kDeviceArrival;
  if (action == "remove") return kDeviceRemoveComplete;
  return kConfigChanged;
}

}  // namespace qfw
