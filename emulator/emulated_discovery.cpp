/*
 * Answers discovery from the bus: present USB storage paths per interface class, and an identity
 * taken from the device config. A missing port name falls back to one built from the path. The
 * attachment text changes with every detach.
 */
#include "emulator/emulated_discovery.h"

namespace qfw::emu {

std::vector<std::string> EmulatedDiscovery::FindUsbDiskPaths() { return bus_.PresentUsbPaths(InterfaceClass::Disk); }

std::vector<std::string> EmulatedDiscovery::FindUsbCdromPaths() {
  return bus_.PresentUsbPaths(InterfaceClass::Cdrom);
}

std::optional<BridgeIdentity> EmulatedDiscovery::IdentityOf(const std::string& path) {
  const EmulatedBridge* device = bus_.Find(path);
  if (device == nullptr) return std::nullopt;
  const DeviceConfig& config = device->Config();
  std::string port = config.usbPort;
  // "/dev/sg3" gives "emulated-sg3". A path without a slash gets npos from find_last_of, which
  // wraps to 0 when 1 is added, so the whole path is kept.
  if (port.empty()) port = "emulated-" + config.path.substr(config.path.find_last_of('/') + 1);
  return BridgeIdentity{.port = std::move(port), .serial = config.usbSerial};
}

std::optional<std::string> EmulatedDiscovery::AttachmentOf(const std::string& path) const {
  const EmulatedBridge* device = bus_.Find(path);
  if (device == nullptr) return std::nullopt;
  // The text changes after each detach, so a re-attached device reads as a different attachment.
  return "attachment " + std::to_string(device->DetachCount());
}

}  // namespace qfw::emu
