#pragma once
// The pass-through driver that hands every request to the privileged
// helper: one more driver below the trace, the diagnostics and the locks,
// so everything above it sends exactly what it sends to SG_IO.
//
// The helper is started on the first request (or by Start), once. A helper
// that dies, hangs past a request's time-out (plus a small margin) or
// breaks the protocol fails that request with a transport error and is
// stopped; it is not started again, so every later request fails at once
// with the same reason: a helper that hung may still hold the device, and
// starting another would ask for authentication again.

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/block_device_claims.h"
#include "helper/helper_driver.h"
#include "helper/helper_process.h"
#include "helper/helper_protocol.h"

namespace qfw::helper {

struct HelperTimes {
  // How long the start may take: pkexec waits for the user to authenticate.
  std::chrono::milliseconds start{std::chrono::minutes(5)};
  // Added to a request's own time-out before the helper counts as hung.
  std::chrono::milliseconds margin{std::chrono::seconds(5)};
};

class HelperPassThrough final : public HelperDriver {
 public:
  // command: the launcher and the helper, e.g.
  // {"pkexec", "/usr/libexec/qfwupdate/qfwupdate-helper"}; log: where their
  // standard error goes once the helper has greeted.
  explicit HelperPassThrough(std::vector<std::string> command, HelperTimes times = {}, int log = STDERR_FILENO);
  ~HelperPassThrough() override;

  // Starts the helper and greets it, unless that happened already. False
  // when it could not be started (StartFailure says why).
  bool Start() override;
  bool Running() const override { return process_ != nullptr; }
  // Why the helper could not be started, in words for the user: pkexec
  // missing, the authentication dismissed or impossible, a helper of
  // another version.
  const std::optional<std::string>& StartFailure() const override { return startFailure_; }

  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override;

  // Whether the kernel holds the bridge's block device name ("sdb1"),
  // asked of the running helper; Unknown when it does not run.
  BlockDeviceProbe Probe(const std::string& name);

 private:
  ScsiResult Exchange(const Request& request, const ScsiRequest& scsi);
  // Stops the helper for good and fails the request under way.
  ScsiResult Broken(TransportError error, std::string reason);
  std::optional<std::vector<std::uint8_t>> ReadPayload(Deadline deadline, std::string& problem);
  std::string EndedText();
  // The launcher's file name ("pkexec").
  std::string LauncherName() const;

  std::vector<std::string> command_;
  HelperTimes times_;
  int log_;
  std::unique_ptr<HelperProcess> process_;
  FrameReader reader_;
  std::optional<std::string> startFailure_;
  std::optional<std::string> brokenReason_;
  std::uint32_t sequence_ = 0;
};

// What pkexec's exit status after a failed start means, for the user.
std::string LauncherFailureText(int status);

}  // namespace qfw::helper
