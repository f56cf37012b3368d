#pragma once
// sysfs trees built like the kernel's, under a temporary folder: class links
// into the device hierarchy, SCSI device types and USB interfaces with
// driver links.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace qfw::test {

namespace sysfs {

namespace fs = std::filesystem;

constexpr int kDisk = 0;
constexpr int kCdrom = 5;
constexpr int kTape = 1;

// One SCSI generic node of the tree.
struct Node {
  unsigned sg;
  int type;
  // Driver bound to the USB interface above the node; nothing for a SATA
  // disk, empty for an unbound interface.
  std::optional<std::string> usbDriver;
  unsigned host = 0;
  unsigned lun = 0;
  std::string serial;  // the USB device's serial attribute; none when empty
};

// A sysfs tree under a fresh temporary directory, removed afterwards.
class SysfsTree {
 public:
  SysfsTree() { fs::create_directories(root_ / "class" / "scsi_generic"); }
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  const fs::path& Root() const { return folder_.Path(); }

  // The disk the sd driver made of node sg, with its partitions.
  void AddDisk(unsigned sg, const std::string& disk, const std::vector<std::string>& partitions) {
    const fs::path scsiDevice = fs::canonical(root_ / "class" / "scsi_generic" / ("sg" + std::to_string(sg)) / "device");
    WriteFile(scsiDevice / "block" / disk / "size", "2048\n");
    for (const std::string& partition : partitions) WriteFile(scsiDevice / "block" / disk / partition / "partition", "1\n");
  }

  // The node leaves, as when its device is unplugged.
  void Remove(unsigned sg) { fs::remove(root_ / "class" / "scsi_generic" / ("sg" + std::to_string(sg))); }

  void Add(const Node& node) {
    const fs::path host = node.usbDriver ? UsbInterface(node) / HostName(node) : SataHost(node);
    const std::string target = std::to_string(node.host) + ":0:0";
    const fs::path scsiDevice = host / ("target" + target) / (target + ":" + std::to_string(node.lun));
    WriteFile(scsiDevice / "type", std::to_string(node.type) + "\n");
    const std::string name = "sg" + std::to_string(node.sg);
    const fs::path sgDir = scsiDevice / "scsi_generic" / name;
    fs::create_directories(sgDir);
    WriteFile(sgDir / "dev", "21:" + std::to_string(node.sg) + "\n");
    Link(sgDir / "device", scsiDevice);
    Link(root_ / "class" / "scsi_generic" / name, sgDir);
  }

  // The path of the kernel's example: a USB stick behind dummy_hcd.
  fs::path DummyHcdInterface() const { return root_ / "devices/platform/dummy_hcd.0/usb1/1-1/1-1:1.0"; }

  static void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

 private:
  static std::string HostName(const Node& node) { return "host" + std::to_string(node.host); }

  fs::path UsbInterface(const Node& node) {
    const std::string port = "1-" + std::to_string(node.host + 1);
    const fs::path device = root_ / "devices/pci0000:00/0000:00:14.0/usb1" / port;
    const fs::path interface = device / (port + ":1.0");
    WriteFile(device / "idVendor", "abcd\n");
    if (!node.serial.empty()) WriteFile(device / "serial", node.serial + "\n");
    WriteFile(interface / "bInterfaceNumber", "00\n");
    WriteFile(interface / "bInterfaceClass", "08\n");
    if (!node.usbDriver->empty()) {
      const fs::path driver = root_ / "bus/usb/drivers" / *node.usbDriver;
      fs::create_directories(driver);
      Link(interface / "driver", driver);
    }
    return interface;
  }

  fs::path SataHost(const Node& node) {
    const fs::path controller = root_ / "devices/pci0000:00/0000:00:17.0";
    const fs::path driver = root_ / "bus/pci/drivers/ahci";
    fs::create_directories(driver);
    fs::create_directories(controller);
    Link(controller / "driver", driver);
    return controller / ("ata" + std::to_string(node.host + 1)) / HostName(node);
  }

  // A relative symlink, as sysfs makes them; nodes may share a parent.
  static void Link(const fs::path& link, const fs::path& target) {
    if (fs::is_symlink(link)) {
      return;
    }
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
  }

  TemporaryFolder folder_;
  const fs::path& root_ = folder_.Path();
};
}  // namespace sysfs

using sysfs::Node;
using sysfs::SysfsTree;

}  // namespace qfw::test
