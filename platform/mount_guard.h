#pragma once
// Before a write to a bridge's flash: is the disk behind the bridge in use?
// The bridge resets or has to be power-cycled after the write, and its disk
// leaves the machine with it: writes still in flight to a file system on it
// would be lost, and a RAID, pool or swap area would lose a device. Three
// sources tell: the table of mounted file systems, the table of swap areas,
// and an exclusive open of each of the disk's block devices, which fails
// while the kernel holds one (also for what the tables do not name: a ZFS
// pool, a member of a btrfs volume mounted through another member, md).

#include <filesystem>
#include <string>
#include <vector>

#include "platform/mount_table.h"
#include "device/block_device_claims.h"

namespace qfw {

struct MountRoots {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path mounts = "/proc/self/mounts";
  std::filesystem::path swaps = "/proc/swaps";  // absent when the kernel has no swap
  // The device folder, where the tables' symbolic links (/dev/disk/by-uuid/...) lead.
  std::filesystem::path dev = "/dev";
};

struct MountCheck {
  std::vector<MountEntry> mounted;    // file systems mounted from the bridge's disk
  std::vector<std::string> swaps;     // swap areas on it (/dev/sdb2)
  std::vector<std::string> claimed;   // nodes the kernel holds that the tables above do not explain
  std::vector<std::string> problems;  // what could not be judged, and why
  bool InUse() const { return !mounted.empty() || !swaps.empty() || !claimed.empty(); }
  bool Clear() const { return !InUse() && problems.empty(); }
};

MountCheck CheckBridgeMounts(const std::string& devicePath, const MountRoots& roots, BlockDeviceClaims& claims);

// What the user is told when the check is not clear, and how to go on.
std::string MountRefusalText(const std::string& devicePath, const MountCheck& check);
// The same without the way past the check (--force): what holds the disk,
// each part on a line of its own.
std::string DiskInUseText(const std::string& devicePath, const MountCheck& check);

}  // namespace qfw
