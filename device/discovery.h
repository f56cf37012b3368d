#pragma once
// Finds the device paths of USB mass-storage disk and CD-ROM interfaces.
// Nothing is opened or sent; whether a path leads to a bridge is decided by
// chip identification afterwards.

#include <optional>
#include <string>
#include <vector>

#include "device/bridge_identity.h"

namespace qfw {

class DeviceDiscovery {
 public:
  virtual ~DeviceDiscovery() = default;
  // Paths of present USB mass-storage disk interfaces, in a stable order.
  virtual std::vector<std::string> FindUsbDiskPaths() = 0;
  // Paths of present USB mass-storage CD-ROM interfaces, in a stable order.
  virtual std::vector<std::string> FindUsbCdromPaths() = 0;
  // Where the device at path is plugged in, which stays the same while it
  // resets and comes back under another path; nothing when unknown.
  virtual std::optional<BridgeIdentity> IdentityOf(const std::string& path);
};

}  // namespace qfw
