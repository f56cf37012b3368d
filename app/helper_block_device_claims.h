#pragma once
// The check whether the kernel holds a bridge's block device, for a program
// that may not open the device itself: what it cannot tell (an ordinary
// user may not open /dev/sdb) the running helper is asked.

#include "app/device_stack.h"
#include "device/block_device_claims.h"

namespace qfw {

class HelperBlockDeviceClaims final : public BlockDeviceClaims {
 public:
  HelperBlockDeviceClaims(BlockDeviceClaims& direct, DeviceStack& stack) : direct_(direct), stack_(stack) {}

  BlockDeviceProbe Probe(const std::string& name) override {
    BlockDeviceProbe probe = direct_.Probe(name);
    if (probe.use != BlockDeviceUse::Unknown) return probe;
    if (auto helped = stack_.ProbeThroughHelper(name)) return *helped;
    return probe;
  }

 private:
  BlockDeviceClaims& direct_;
  DeviceStack& stack_;
};

}  // namespace qfw
