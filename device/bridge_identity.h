#pragma once
// Who a bridge is, apart from its device path (which a reset or a re-plug
// may change): the USB port it is plugged into and its USB serial number.
// Locks and records of unfinished updates are kept under this identity.

#include <optional>
#include <string>

namespace qfw {

struct BridgeIdentity {
  std::string port;    // the USB device's port path, e.g. "1-2.3" (bus 1, port 2, then port 3)
  std::string serial;  // the USB serial number; empty when the device has none

  bool operator==(const BridgeIdentity&) const = default;
};

// The name of a bridge's lock and record: "usb-" and the port, with every
// character other than letters, digits, '.', '-' and '_' written as '_'.
// A device without a known identity is named by its device node instead
// ("node-" and the path's last part).
std::string BridgeKey(const std::optional<BridgeIdentity>& identity, const std::string& path);

// "USB port 1-2.3, serial 0123" (the serial only when there is one).
std::string DescribeIdentity(const BridgeIdentity& identity);

}  // namespace qfw
