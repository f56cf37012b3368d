#pragma once
// Finds USB mass-storage disks and CD-ROMs as SCSI generic nodes by walking
// sysfs: every /sys/class/scsi_generic/sgN whose SCSI device has type 0
// (disk) or 5 (CD-ROM) and sits below a USB interface bound to usb-storage
// or uas. The device path is <dev root>/sgN; lists are ordered by N.
// Nothing is opened under the dev root.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/discovery.h"

namespace qfw {

class SysfsDiscovery final : public DeviceDiscovery {
 public:
  explicit SysfsDiscovery(std::filesystem::path sysfsRoot = "/sys", std::filesystem::path devRoot = "/dev");

  std::vector<std::string> FindUsbDiskPaths() override;
  std::vector<std::string> FindUsbCdromPaths() override;
  // The USB device above the node's interface: its port path (the name of
  // its sysfs folder, such as "1-2.3") and its serial attribute.
  std::optional<BridgeIdentity> IdentityOf(const std::string& path) override;
  // Which attachment of that USB device the node is: its bus and device
  // numbers ("1.7"), which the kernel gives anew every time a device
  // attaches; nothing when unknown.
  std::optional<std::string> AttachmentOf(const std::string& path) const;
  // The block devices behind the node at path: the disks of its SCSI host
  // (bridge_block_devices.h) and their partitions, as names below the dev
  // root ("sdb", "sdb1").
  std::vector<std::string> BlockDevicesOf(const std::string& path) const;

 private:
  std::vector<std::string> FindUsbPaths(int scsiType) const;
  // The sysfs folder of the USB device above the node's interface.
  std::optional<std::filesystem::path> UsbDeviceOf(const std::string& path) const;

  std::filesystem::path sysfsRoot_;
  std::filesystem::path devRoot_;
};

}  // namespace qfw
