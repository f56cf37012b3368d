#pragma once
// How a udev hot-plug action becomes one of the device-change event codes
// of device/device_events.h.

#include <cstdint>
#include <string_view>

namespace qfw {

// "add" is a device arrival and "remove" a completed removal. Every other
// action ("bind", "unbind", "change", "move", ...) becomes
// kConfigChanged, which the window's rescan ignores on
// purpose: a USB device that arrives is followed at once by bind and change
// events of its interfaces, and if those counted as "some other device
// event" they would restart the rescan timer with 200 ms and cut short the
// 1200 ms that an arriving device gets to settle.
std::uint32_t DeviceEventCodeForAction(std::string_view action);

}  // namespace qfw
