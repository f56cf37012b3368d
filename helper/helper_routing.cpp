/*
 * Sends each SCSI request either straight to the device or through the helper, and starts the
 * helper at most once. Prepare and Execute both call StartHelper. Its tried_ flag stops a second
 * attempt after a failure, and its routed_ flag keeps every later request on the helper once a
 * start has worked.
 */
#include "helper/helper_routing.h"

#include <algorithm>

namespace qfw::helper {

HelperRouting::HelperRouting(PassThrough& direct, HelperDriver& helper, RoutingSettings settings)
    : direct_(direct), helper_(helper), settings_(std::move(settings)) {}

void HelperRouting::Prepare(const std::vector<std::string>& paths) {
  if (settings_.mode == HelperMode::Always) {
    StartHelper();
    return;
  }
  // In Auto mode a root program, or one already routed, needs no check. Never mode also ends here,
  // so it never starts the helper.
  if (settings_.mode != HelperMode::Auto || settings_.root || routed_) return;
  const bool denied = std::any_of(paths.begin(), paths.end(), [this](const std::string& path) {
    return settings_.accessDenied && settings_.accessDenied(path);
  });
  if (denied) StartHelper();
}

ScsiResult HelperRouting::Execute(const std::string& path, const ScsiRequest& request) {
  if (UsesHelper()) {
    StartHelper();  // tells of a failed start once; the helper's result says so too
    return helper_.Execute(path, request);
  }
  ScsiResult result = direct_.Execute(path, request);
  // Only a refusal to open the node for lack of permission counts. A device error after a
  // successful open is returned as it is.
  const bool denied = !result.opened && result.error == TransportError::AccessDenied;
  if (denied && settings_.mode == HelperMode::Auto && !settings_.root && StartHelper()) {
    return helper_.Execute(path, request);
  }
  return result;
}

bool HelperRouting::StartHelper() {
  if (routed_) return true;
  // tried_ is set before the start, so a failed start is not repeated; later callers get false and
  // keep their own result.
  if (tried_) return false;
  tried_ = true;
  if (settings_.starting) settings_.starting();
  const bool started = helper_.Start();
  if (settings_.started) settings_.started();
  if (started) {
    routed_ = true;
    return true;
  }
  if (settings_.failed && helper_.StartFailure()) settings_.failed(*helper_.StartFailure());
  return false;
}

}  // namespace qfw::helper
