#pragma once
// The base driver of a program that may need its helper: requests go to the
// device directly, or through the helper once the program could not open a
// device node itself.
//
//   never   only directly; a node without permission fails as before.
//   auto    directly while that works. Before a scan (Prepare) and on the
//           first request refused for lack of permission, an ordinary user
//           starts the helper, and from then on every request goes through
//           it. Root never uses the helper.
//   always  every request through the helper.
//
// A helper that could not be started is not tried again; the request that
// wanted it keeps its own outcome (permission denied), so the program gives
// its advice.

#include <functional>
#include <string>
#include <vector>

#include "device/pass_through.h"
#include "helper/helper_driver.h"
#include "helper/helper_mode.h"

namespace qfw::helper {

struct RoutingSettings {
  HelperMode mode = HelperMode::Auto;
  bool root = false;  // the program runs as root
  // Whether a node cannot be opened for lack of permission.
  std::function<bool(const std::string& path)> accessDenied;
  // Hears that the helper is being started (an authentication prompt may
  // follow), that the start is over (whether the helper runs or not), and
  // why it could not be started.
  std::function<void()> starting;
  std::function<void()> started;
  std::function<void(const std::string& failure)> failed;
};

class HelperRouting final : public PassThrough {
 public:
  HelperRouting(PassThrough& direct, HelperDriver& helper, RoutingSettings settings);

  // Before a scan of these candidate paths: starts the helper when the mode
  // asks for it, or an ordinary user cannot open one of the nodes.
  void Prepare(const std::vector<std::string>& paths);
  // Once the helper has started, every request goes to it, also after it
  // has failed (its requests then fail with its reason).
  bool UsesHelper() const { return routed_ || settings_.mode == HelperMode::Always; }

  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override;

 private:
  bool StartHelper();

  PassThrough& direct_;
  HelperDriver& helper_;
  RoutingSettings settings_;
  bool tried_ = false;
  bool routed_ = false;
};

}  // namespace qfw::helper
