#pragma once
// What holds the block devices of the machine's disks, as a test says: a
// device the test names nothing about is free.

#include <map>
#include <string>
#include <vector>

#include "device/block_device_claims.h"

namespace qfw::test {

class ScriptedBlockDevices final : public BlockDeviceClaims {
 public:
  BlockDeviceProbe Probe(const std::string& name) override {
    probed.push_back(name);
    const auto it = answers.find(name);
    return it == answers.end() ? BlockDeviceProbe{BlockDeviceUse::Free, {}} : it->second;
  }

  std::map<std::string, BlockDeviceProbe> answers;
  std::vector<std::string> probed;  // in order
};

}  // namespace qfw::test
