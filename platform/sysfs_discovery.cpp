/*
 * Walks a sysfs tree to list SCSI generic nodes behind USB mass-storage interfaces, and to map
 * such a node back to its USB device and block devices. Lookups canonicalize the sysfs root and
 * each node's device link, then climb parent folders until one holds bInterfaceNumber, stopping at
 * that root. Filesystem failures become empty results, so a node that vanishes mid-scan is left
 * out.
 */
#include "platform/sysfs_discovery.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/bridge_block_devices.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;

// SCSI peripheral device types as the type attribute gives them; FindUsbPaths compares the value
// it reads with one of these.
constexpr int kScsiTypeDisk = 0;
constexpr int kScsiTypeCdrom = 5;
// Compared with the last component of the interface's driver link.
constexpr std::array<std::string_view, 2> kMassStorageDrivers{"usb-storage", "uas"};

// The N of a node named "sgN", or nothing for any other name.
std::optional<unsigned> SgNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "sg";
  // A bare "sg" has no number and is refused before parsing.
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(kPrefix.size());
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Trailing characters, as in "sg1a", or a value too large for unsigned refuse the name;
  // from_chars accepts no sign or leading space.
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

// The sg nodes under <sysfs>/class/scsi_generic, ordered by number.
std::vector<std::pair<unsigned, std::string>> SgNodes(const fs::path& classDir) {
  std::vector<std::pair<unsigned, std::string>> nodes;
  std::error_code error;
  // An unreadable directory or an iteration error ends the loop quietly, keeping what was gathered
  // so far.
  for (fs::directory_iterator it(classDir, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (const auto number = SgNumber(name)) {
      nodes.emplace_back(*number, std::move(name));
    }
  }
  // Pairs sort by number first, so sg10 follows sg9 rather than sg1.
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

std::optional<int> ReadScsiType(const fs::path& scsiDevice) {
  std::ifstream in(scsiDevice / "type");
  int type = -1;
  // A missing or non-numeric type file gives nothing, which never equals a wanted type.
  if (!(in >> type)) {
    return std::nullopt;
  }
  return type;
}

// Walks up from the SCSI device to the first USB interface (the directory
// holding bInterfaceNumber).
std::optional<fs::path> UsbInterfaceOf(const fs::path& scsiDevice, const fs::path& stopAt) {
  std::error_code error;
  // Stops on reaching stopAt, or at the root, where no relative part remains; stopAt itself is
  // never probed.
  for (fs::path dir = scsiDevice; dir != stopAt && dir.has_relative_path(); dir = dir.parent_path()) {
    if (fs::exists(dir / "bInterfaceNumber", error)) return dir;
  }
  return std::nullopt;
}

// The name the driver link of the SCSI device's USB interface points to.
std::optional<std::string> UsbInterfaceDriver(const fs::path& scsiDevice, const fs::path& stopAt) {
  std::error_code error;
  if (const auto dir = UsbInterfaceOf(scsiDevice, stopAt)) {
    const fs::path target = fs::read_symlink(*dir / "driver", error);
    if (error) {
      return std::nullopt;  // an interface no driver is bound to
    }
    // The link's last component is the driver name: a target ending in drivers/uas gives "uas".
    return target.filename().string();
  }
  return std::nullopt;
}

// The first line of a short attribute file, printable characters only.
std::string ReadAttribute(const fs::path& file) {
  constexpr std::size_t kLimit = 64;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  if (line.size() > kLimit) line.resize(kLimit);
  // Drops control and non-ASCII bytes; a missing file leaves the string empty.
  std::erase_if(line, [](unsigned char c) { return c < 0x20 || c > 0x7E; });
  return line;
}

bool IsMassStorageDriver(const std::string& driver) {
  return std::find(kMassStorageDrivers.begin(), kMassStorageDrivers.end(), driver) != kMassStorageDrivers.end();
}

}  // namespace

SysfsDiscovery::SysfsDiscovery(fs::path sysfsRoot, fs::path devRoot)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)) {}

std::vector<std::string> SysfsDiscovery::FindUsbDiskPaths() { return FindUsbPaths(kScsiTypeDisk); }

std::vector<std::string> SysfsDiscovery::FindUsbCdromPaths() { return FindUsbPaths(kScsiTypeCdrom); }

std::optional<BridgeIdentity> SysfsDiscovery::IdentityOf(const std::string& path) {
  const auto usbDevice = UsbDeviceOf(path);
  if (!usbDevice) return std::nullopt;
  // The port is the USB device folder's name; the serial is empty when that attribute is absent.
  return BridgeIdentity{.port = usbDevice->filename().string(), .serial = ReadAttribute(*usbDevice / "serial")};
}

std::optional<std::string> SysfsDiscovery::AttachmentOf(const std::string& path) const {
  const auto usbDevice = UsbDeviceOf(path);
  if (!usbDevice) return std::nullopt;
  const std::string bus = ReadAttribute(*usbDevice / "busnum");
  const std::string device = ReadAttribute(*usbDevice / "devnum");
  // Both numbers are needed: bus 1 and device 7 give "1.7".
  if (bus.empty() || device.empty()) return std::nullopt;
  return bus + "." + device;
}

std::optional<fs::path> SysfsDiscovery::UsbDeviceOf(const std::string& path) const {
  const fs::path node(path);
  if (node.parent_path() != devRoot_ || !SgNumber(node.filename().string())) return std::nullopt;
  std::error_code error;
  // The canonical root and the canonical device link share one form, so the upward walk can meet
  // the root exactly.
  const fs::path root = fs::canonical(sysfsRoot_, error);
  if (error) return std::nullopt;
  const fs::path scsiDevice = fs::canonical(root / "class" / "scsi_generic" / node.filename() / "device", error);
  if (error) return std::nullopt;
  const auto interface = UsbInterfaceOf(scsiDevice, root);
  if (!interface || !interface->has_parent_path()) return std::nullopt;
  return interface->parent_path();
}

std::vector<std::string> SysfsDiscovery::BlockDevicesOf(const std::string& path) const {
  std::vector<std::string> names;
  const fs::path node(path);
  if (node.parent_path() != devRoot_ || !SgNumber(node.filename().string())) return names;
  // Gathers each disk and its partitions, then sorts by plain string order, so "sdb10" comes
  // before "sdb2".
  for (const BridgeDisk& disk : BridgeBlockDevices(path, sysfsRoot_).disks) {
    names.push_back(disk.name);
    names.insert(names.end(), disk.partitions.begin(), disk.partitions.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SysfsDiscovery::FindUsbPaths(int scsiType) const {
  std::vector<std::string> paths;
  std::error_code error;
  const fs::path root = fs::canonical(sysfsRoot_, error);
  if (error) {
    return paths;
  }
  for (const auto& [number, name] : SgNodes(root / "class" / "scsi_generic")) {
    const fs::path scsiDevice = fs::canonical(root / "class" / "scsi_generic" / name / "device", error);
    // The shared error is overwritten by each canonical call, so one failed node does not stop the
    // rest.
    if (error || ReadScsiType(scsiDevice) != scsiType) {
      continue;
    }
    const auto driver = UsbInterfaceDriver(scsiDevice, root);
    // An interface with no driver link, or one bound to another driver, leaves the node out.
    if (driver && IsMassStorageDriver(*driver)) {
      paths.push_back((devRoot_ / name).string());
    }
  }
  return paths;
}

}  // namespace qfw
