#pragma once
// Discovery looked at once: the first call of each list asks the machine,
// later calls get the same answer. For a job's start, where the bridges
// attached before the work and the scan are to see the same machine
// without walking it twice.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/discovery.h"

namespace qfw {

class DiscoverySnapshot final : public DeviceDiscovery {
 public:
  explicit DiscoverySnapshot(DeviceDiscovery& inner) : inner_(inner) {}

  std::vector<std::string> FindUsbDiskPaths() override;
  std::vector<std::string> FindUsbCdromPaths() override;
  std::optional<BridgeIdentity> IdentityOf(const std::string& path) override;

 private:
  DeviceDiscovery& inner_;
  std::optional<std::vector<std::string>> disks_;
  std::optional<std::vector<std::string>> cdroms_;
  std::map<std::string, std::optional<BridgeIdentity>> identities_;
};

}  // namespace qfw
