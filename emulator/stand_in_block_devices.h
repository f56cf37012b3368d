#pragma once
// The block devices of the emulated machine's disks: a folder stands for
// its /dev, and a file in it for a device node. A regular file is a device
// nobody holds; a named pipe (FIFO) is one the kernel holds (a mounted file
// system, swap, RAID, device-mapper, ZFS); a missing file is a node that is
// not there, and anything else cannot be judged. Nothing is opened.

#include <filesystem>
#include <optional>

#include "device/block_device_claims.h"

namespace qfw::emu {

class StandInBlockDevices final : public BlockDeviceClaims {
 public:
  // folder: nothing when the emulated machine has none; then no device
  // can be judged.
  explicit StandInBlockDevices(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}
  BlockDeviceProbe Probe(const std::string& name) override;

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace qfw::emu
