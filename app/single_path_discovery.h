#pragma once
// Discovery narrowed to one device path: a command given --device looks at
// that device alone, so it sends nothing to, and waits for no lock of, the
// other bridges on the machine.

#include <string>
#include <vector>

#include "device/discovery.h"

namespace qfw {

class SinglePathDiscovery final : public DeviceDiscovery {
 public:
  // path: lower case, as the scan compares paths.
  SinglePathDiscovery(DeviceDiscovery& inner, std::string path) : inner_(inner), path_(std::move(path)) {}

  std::vector<std::string> FindUsbDiskPaths() override { return Only(inner_.FindUsbDiskPaths()); }
  std::vector<std::string> FindUsbCdromPaths() override { return Only(inner_.FindUsbCdromPaths()); }
  std::optional<BridgeIdentity> IdentityOf(const std::string& path) override { return inner_.IdentityOf(path); }

 private:
  std::vector<std::string> Only(std::vector<std::string> paths) const;

  DeviceDiscovery& inner_;
  std::string path_;
};

}  // namespace qfw
