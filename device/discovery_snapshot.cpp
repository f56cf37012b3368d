/*
 * Asks the wrapped discovery each question once and keeps the answer for every later call.
 */
#include "device/discovery_snapshot.h"

namespace qfw {

std::vector<std::string> DiscoverySnapshot::FindUsbDiskPaths() {
  if (!disks_) disks_ = inner_.FindUsbDiskPaths();
  return *disks_;
}

std::vector<std::string> DiscoverySnapshot::FindUsbCdromPaths() {
  if (!cdroms_) cdroms_ = inner_.FindUsbCdromPaths();
  return *cdroms_;
}

std::optional<BridgeIdentity> DiscoverySnapshot::IdentityOf(const std::string& path) {
  const auto known = identities_.find(path);
  if (known != identities_.end()) return known->second;
  // An unknown identity is kept too, so that path is not asked of the inner source again.
  return identities_[path] = inner_.IdentityOf(path);
}

}  // namespace qfw
