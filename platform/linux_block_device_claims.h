#pragma once
// The kernel's answer: the node is opened read-only with O_EXCL, which on a
// block device fails with EBUSY while the kernel holds it, and closed at
// once. Only block devices are opened; a node that is something else, or
// that cannot be opened, leaves the question open.

#include <filesystem>

#include "device/block_device_claims.h"

namespace qfw {

class LinuxBlockDeviceClaims final : public BlockDeviceClaims {
 public:
  explicit LinuxBlockDeviceClaims(std::filesystem::path devRoot = "/dev") : devRoot_(std::move(devRoot)) {}
  BlockDeviceProbe Probe(const std::string& name) override;

 private:
  std::filesystem::path devRoot_;
};

}  // namespace qfw
