#include "platform/bridge_block_devices.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace qfw {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxStackDepth = 8;  // guards against a cycle of holders

// A folder that is not there holds nothing; one that cannot be read is
// noted, for then its contents are unknown.
class FolderReader {
 public:
  std::vector<fs::path> Subdirectories(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      if (it->is_directory(typeError)) found.push_back(it->path());
    }
    Note(dir, error);
    std::ranges::sort(found);
    return found;
  }

  std::vector<std::string> EntryNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    Note(dir, error);
    std::ranges::sort(names);
    return names;
  }

  std::vector<std::string> Unreadable() && { return std::move(unreadable_); }

 private:
  void Note(const fs::path& dir, const std::error_code& error) {
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
      unreadable_.push_back(dir.string() + " (" + error.message() + ")");
    }
  }

  std::vector<std::string> unreadable_;
};

std::string FirstLine(const fs::path& file) {
  std::ifstream stream(file);
  std::string line;
  std::getline(stream, line);
  return line;
}

class TreeCollector {
 public:
  explicit TreeCollector(fs::path sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

  // dir is the sysfs directory of the disk name.
  void CollectDisk(const fs::path& dir, const std::string& name) {
    if (Known(name)) return;
    BridgeDisk disk{.name = name, .partitions = {}};
    for (const fs::path& partition : Partitions(dir)) disk.partitions.push_back(partition.filename().string());
    tree_.disks.push_back(std::move(disk));
    Collect(dir, name, 0);
  }

  FolderReader& Reader() { return reader_; }

  BridgeBlockDeviceTree Tree() && {
    tree_.unreadable = std::move(reader_).Unreadable();
    return std::move(tree_);
  }

 private:
  bool Known(const std::string& name) const { return std::ranges::find(tree_.names, name) != tree_.names.end(); }

  std::vector<fs::path> Partitions(const fs::path& dir) {
    std::vector<fs::path> partitions;
    for (const fs::path& sub : reader_.Subdirectories(dir)) {
      std::error_code error;
      if (fs::exists(sub / "partition", error)) partitions.push_back(sub);
    }
    return partitions;
  }

  // The device name, its partitions and whatever is stacked on them.
  void Collect(const fs::path& dir, const std::string& name, int depth) {
    if (depth > kMaxStackDepth || Known(name)) return;
    tree_.names.push_back(name);
    const std::string mapperName = FirstLine(dir / "dm" / "name");
    if (!mapperName.empty()) tree_.names.push_back("mapper/" + mapperName);
    for (const fs::path& partition : Partitions(dir)) Collect(partition, partition.filename().string(), depth + 1);
    for (const std::string& holder : reader_.EntryNames(dir / "holders")) {
      Collect(sysfsRoot_ / "class" / "block" / holder, holder, depth + 1);
    }
  }

  fs::path sysfsRoot_;
  FolderReader reader_;
  BridgeBlockDeviceTree tree_;
};

// "host6": a SCSI host in sysfs.
bool IsHostDirectory(const fs::path& dir) {
  const std::string name = dir.filename().string();
  constexpr std::string_view kPrefix = "host";
  return name.size() > kPrefix.size() && name.starts_with(kPrefix) &&
         std::all_of(name.begin() + kPrefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A bridge may present a disk and a CD-ROM as two logical units of one
// SCSI host; the update resets both. So the devices looked at are every
// target*/H:C:T:L below the host that device (sysfs's link followed) sits
// under, or device alone when no host is found.
std::vector<fs::path> DevicesOfSameHost(const fs::path& device, FolderReader& reader) {
  std::error_code error;
  const fs::path real = fs::canonical(device, error);
  if (error) return {device};
  fs::path host = real;
  while (host.has_relative_path() && !IsHostDirectory(host)) host = host.parent_path();
  if (!IsHostDirectory(host)) return {device};
  std::vector<fs::path> devices;
  for (const fs::path& target : reader.Subdirectories(host)) {
    if (!target.filename().string().starts_with("target")) continue;
    for (const fs::path& unit : reader.Subdirectories(target)) devices.push_back(unit);
  }
  return devices;
}

// The node's name in sysfs: the last part of the path, its links followed.
std::string NodeName(const std::string& devicePath) {
  std::error_code error;
  const fs::path real = fs::canonical(devicePath, error);
  return (error ? fs::path(devicePath) : real).filename().string();
}

}  // namespace

bool IsKnownNode(const std::string& devicePath, const fs::path& sysfsRoot) {
  const std::string node = NodeName(devicePath);
  std::error_code error;
  return !node.empty() && (fs::exists(sysfsRoot / "class" / "scsi_generic" / node, error) ||
                           fs::exists(sysfsRoot / "class" / "block" / node, error));
}

BridgeBlockDeviceTree BridgeBlockDevices(const std::string& devicePath, const fs::path& sysfsRoot) {
  const std::string node = NodeName(devicePath);
  if (node.empty()) return {};
  TreeCollector collector(sysfsRoot);
  const fs::path genericDevice = sysfsRoot / "class" / "scsi_generic" / node / "device";
  std::error_code error;
  if (fs::is_directory(genericDevice, error)) {
    for (const fs::path& device : DevicesOfSameHost(genericDevice, collector.Reader())) {
      for (const fs::path& disk : collector.Reader().Subdirectories(device / "block")) {
        collector.CollectDisk(disk, disk.filename().string());
      }
    }
  } else if (const fs::path block = sysfsRoot / "class" / "block" / node; fs::exists(block, error)) {
    collector.CollectDisk(block, node);
  }
  return std::move(collector).Tree();
}

}  // namespace qfw
