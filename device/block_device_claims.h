#pragma once
// Whether the kernel holds a block device for itself: a mounted file system,
// a swap area, a RAID member (md), device-mapper, a ZFS pool or a btrfs
// volume each claim their devices, and an exclusive open of a claimed
// device's node fails. The programs ask before a write that resets a
// bridge, whose disk leaves the machine with it.

#include <string>

namespace qfw {

enum class BlockDeviceUse {
  Free,     // opened exclusively (and closed again at once)
  Claimed,  // the kernel holds it
  Unknown,  // the open failed for another reason: nothing can be said
};

struct BlockDeviceProbe {
  BlockDeviceUse use = BlockDeviceUse::Unknown;
  std::string detail;  // why it is Unknown, for the user
};

class BlockDeviceClaims {
 public:
  virtual ~BlockDeviceClaims() = default;
  // name: the device's node below /dev, e.g. "sdb1".
  virtual BlockDeviceProbe Probe(const std::string& name) = 0;
};

}  // namespace qfw
