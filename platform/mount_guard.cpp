/*
 * Decides whether the disks behind a bridge's device path are in use before firmware is written.
 * CheckBridgeMounts checks that sysfs knows the node and gathers the bridge's block device names.
 * DiskUseCheck then reads the mount table, then the swap table, and probes each partition and disk
 * last, so that each probe is judged against the names the tables already explained. All findings
 * go into one MountCheck, which DiskInUseText and MountRefusalText turn into the user's message.
 */
#include "platform/mount_guard.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/bridge_block_devices.h"
#include "platform/swap_table.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDevPrefix = "/dev/";
constexpr std::string_view kKernelHolds = "in use by the kernel (a file system, RAID, device-mapper, ZFS or swap)";

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

// Only a literal "/dev/" prefix matches here: "/dev/sdb1" gives "sdb1", and "/dev/mapper/x" gives
// "mapper/x", which is the form the tree uses for device-mapper names.
std::optional<std::string> NameBelowDev(const std::string& source, const std::vector<std::string>& names) {
  if (!source.starts_with(kDevPrefix)) return std::nullopt;
  std::string name = source.substr(kDevPrefix.size());
  if (!Contains(names, name)) return std::nullopt;
  return name;
}

// The name below the device folder dev of the node that source leads to,
// when it is one of names.
std::optional<std::string> NameOfLinkTarget(const std::string& source, const fs::path& dev,
                                            const std::vector<std::string>& names) {
  std::error_code error;
  const fs::path resolved = fs::canonical(source, error);
  if (error) return std::nullopt;
  const fs::path folder = fs::canonical(dev, error);
  if (error) return std::nullopt;
  // Both sides are canonical, so a link that resolves to /dev/sdb1 gives "sdb1"; a target outside
  // the dev folder gives a path starting with "..", which is refused.
  const fs::path name = resolved.lexically_relative(folder);
  if (name.empty() || *name.begin() == "..") return std::nullopt;
  if (!Contains(names, name.string())) return std::nullopt;
  return name.string();
}

// The bridge's device a table's entry names: by its name, or by where a
// symbolic link (/dev/disk/by-uuid/...) leads.
std::optional<std::string> BridgeDeviceNamed(const std::string& source, const fs::path& dev,
                                             const std::vector<std::string>& names) {
  if (auto name = NameBelowDev(source, names)) return name;
  if (!source.starts_with('/')) return std::nullopt;  // "tmpfs", "tank/data": no file to follow
  return NameOfLinkTarget(source, dev, names);
}

std::optional<std::string> ReadText(const fs::path& file) {
  std::ifstream stream(file);
  if (!stream.is_open()) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (stream.bad()) return std::nullopt;
  return text;
}

class DiskUseCheck {
 public:
  DiskUseCheck(const BridgeBlockDeviceTree& tree, const fs::path& dev, MountCheck& check)
      : tree_(tree), dev_(dev), check_(check) {}

  void ReadMounts(const fs::path& table) {
    const auto text = ReadText(table);
    if (!text) {
      check_.problems.push_back("cannot read the table of mounted file systems " + table.string());
      return;
    }
    for (MountEntry& entry : ParseMountTable(*text)) {
      const auto name = BridgeDeviceNamed(entry.source, dev_, tree_.names);
      if (!name) continue;
      // Recording the name lets ProbeNodes count this node's claim as explained, so it is not also
      // listed as a kernel hold.
      explained_.push_back(*name);
      check_.mounted.push_back(std::move(entry));
    }
  }

  // A kernel without swap has no table: then there is no swap area.
  void ReadSwaps(const fs::path& table) {
    std::error_code error;
    // A table that does not exist, with no error in asking, means no swap. If the existence check
    // itself fails, the read is still tried, and a failed read becomes a problem.
    if (!fs::exists(table, error) && !error) return;
    const auto text = ReadText(table);
    if (!text) {
      check_.problems.push_back("cannot read the table of swap areas " + table.string());
      return;
    }
    for (std::string& area : ParseSwapTable(*text)) {
      const auto name = BridgeDeviceNamed(area, dev_, tree_.names);
      if (!name) continue;
      explained_.push_back(*name);
      check_.swaps.push_back(std::move(area));
    }
  }

  // A partition in use explains its disk's claim, and a claim the tables
  // explain is not told twice.
  void ProbeNodes(BlockDeviceClaims& claims) {
    for (const BridgeDisk& disk : tree_.disks) {
      bool partitionInUse = false;
      for (const std::string& partition : disk.partitions) {
        // Every partition is probed, even after one is found in use, so that each unknown or
        // unexplained one is recorded.
        if (Probe(claims, partition, Contains(explained_, partition))) partitionInUse = true;
      }
      // The disk is probed after its partitions: a claim on sdb that comes from a mounted sdb1
      // counts as explained and is not listed again.
      Probe(claims, disk.name, partitionInUse || Contains(explained_, disk.name));
    }
  }

 private:
  // Whether the node is in use: claimed, or explained by the tables. An
  // unexplained claim is noted, and so is a node that cannot be judged.
  bool Probe(BlockDeviceClaims& claims, const std::string& name, bool explained) {
    const BlockDeviceProbe probe = claims.Probe(name);
    if (probe.use == BlockDeviceUse::Unknown) check_.problems.push_back(probe.detail);
    // A free or unknown node falls back to what the tables say, so a node that is listed as
    // mounted still counts as in use when its probe fails.
    if (probe.use != BlockDeviceUse::Claimed) return explained;
    if (!explained) check_.claimed.push_back(std::string(kDevPrefix) + name);
    return true;
  }

  const BridgeBlockDeviceTree& tree_;
  const fs::path& dev_;
  MountCheck& check_;
  std::vector<std::string> explained_;  // names the tables show in use
};

}  // namespace

MountCheck CheckBridgeMounts(const std::string& devicePath, const MountRoots& roots, BlockDeviceClaims& claims) {
  MountCheck check;
  // For a path sysfs does not know, the result carries only this problem, so the caller cannot
  // take a wrong path for an unused disk.
  if (!IsKnownNode(devicePath, roots.sysfs)) {
    check.problems.push_back(devicePath + " is not a SCSI generic or block device known to " + roots.sysfs.string());
    return check;
  }
  const BridgeBlockDeviceTree tree = BridgeBlockDevices(devicePath, roots.sysfs);
  for (const std::string& folder : tree.unreadable) check.problems.push_back("cannot read " + folder);
  // With no block device behind the path, the tables have nothing to be matched against.
  if (tree.names.empty()) return check;
  DiskUseCheck use(tree, roots.dev, check);
  use.ReadMounts(roots.mounts);
  use.ReadSwaps(roots.swaps);
  use.ProbeNodes(claims);
  return check;
}

std::string MountRefusalText(const std::string& devicePath, const MountCheck& check) {
  // DiskInUseText ends every line with a newline, so the hint about --force starts on a line of
  // its own.
  return DiskInUseText(devicePath, check) + "Use --force to write anyway.";
}

std::string DiskInUseText(const std::string& devicePath, const MountCheck& check) {
  std::string text;
  if (check.InUse()) {
    text += "The disk behind " + devicePath + " is in use:\n";
    for (const MountEntry& entry : check.mounted) {
      text += "  " + entry.source + " on " + entry.target + ": a mounted file system (" + entry.type + ")\n";
    }
    for (const std::string& area : check.swaps) text += "  " + area + ": a swap area\n";
    for (const std::string& node : check.claimed) text += "  " + node + ": " + std::string(kKernelHolds) + "\n";
    text +=
        "The bridge resets after the firmware is written, and its disk leaves the machine with it: writes still on "
        "their way to the disk would be lost, and a RAID, pool or swap area would lose a device.\n";
    if (!check.mounted.empty()) {
      // Only the first mount and the first swap area are given as example commands; the mount
      // point is single-quoted, so a target with spaces stays one argument.
      text += "A file system on it is mounted: unmount it first (for example: umount '" +
              check.mounted.front().target + "').\n";
    }
    if (!check.swaps.empty()) {
      text += "A swap area on it is in use: turn it off first (swapoff " + check.swaps.front() + ").\n";
    }
    if (!check.claimed.empty()) text += "Stop what holds the disk first (its pool, volume or RAID array).\n";
  }
  // Problems are listed even when the disk is already shown in use; an empty text means nothing
  // was found and nothing was in doubt.
  if (!check.problems.empty()) {
    text += "Cannot tell whether the disk behind " + devicePath + " is in use:\n";
    for (const std::string& problem : check.problems) text += "  " + problem + "\n";
  }
  return text;
}

}  // namespace qfw
