#include "app/reattach_wait.h"

#include <algorithm>

#include "app/device_scan.h"
#include "device/candidate_paths.h"
#include "device/chip_identification.h"

namespace qfw {
namespace {

bool HasPath(const std::vector<AttachedDevice>& devices, const std::string& path) {
  return std::ranges::any_of(devices, [&](const AttachedDevice& device) { return device.path == path; });
}

bool HasPort(const std::vector<AttachedDevice>& devices, const std::string& port) {
  return std::ranges::any_of(
      devices, [&](const AttachedDevice& device) { return device.identity && device.identity->port == port; });
}

// Two serial numbers that do not contradict each other: equal, or one of
// them unknown.
bool SerialsAgree(const BridgeIdentity& a, const BridgeIdentity& b) {
  return a.serial.empty() || b.serial.empty() || a.serial == b.serial;
}

// The bridge is still where it was: its path is listed, and nothing says
// that another device sits there now.
bool StillThere(const AttachedDevice& bridge, const std::vector<AttachedDevice>& now) {
  const auto it = std::ranges::find(now, bridge.path, &AttachedDevice::path);
  if (it == now.end()) return false;
  return !bridge.identity || !it->identity || it->identity->port == bridge.identity->port;
}

// The path a supported controller with the bridge's identity answers at.
std::optional<std::string> ReturnedPath(const Context& context, DeviceDiscovery& discovery,
                                        const AttachedDevice& bridge, const std::vector<AttachedDevice>& before) {
  for (const AttachedDevice& candidate : AttachedNow(discovery, context.host.debug)) {
    if (!IsReturningBridge(bridge, candidate, before)) continue;
    if (IsSupportedFamily(context, candidate.path)) return candidate.path;
  }
  return std::nullopt;
}

}  // namespace

bool IsReturningBridge(const AttachedDevice& bridge, const AttachedDevice& candidate,
                       const std::vector<AttachedDevice>& before) {
  if (!bridge.identity || bridge.identity->port.empty()) {
    return candidate.path == bridge.path || !HasPath(before, candidate.path);
  }
  if (!candidate.identity) return false;
  const BridgeIdentity& was = *bridge.identity;
  const BridgeIdentity& is = *candidate.identity;
  if (is.port == was.port) return SerialsAgree(was, is);
  // Plugged in elsewhere meanwhile: the serial number tells, unless another
  // device (perhaps a twin with the same number) sat at that port all along.
  return !was.serial.empty() && is.serial == was.serial && !HasPort(before, is.port);
}

std::vector<AttachedDevice> AttachedNow(DeviceDiscovery& discovery, DebugOutput& debug) {
  std::vector<AttachedDevice> devices;
  for (std::string& path : FindCandidatePaths(discovery, debug, kEveryCandidate).paths) {
    std::string lower = LowerCasePath(std::move(path));
    std::optional<BridgeIdentity> identity = discovery.IdentityOf(lower);
    devices.push_back({std::move(lower), std::move(identity)});
  }
  return devices;
}

Reattach WaitForReattach(const Context& context, DeviceDiscovery& discovery, DeviceEvents& events,
                         const AttachedDevice& bridge, const std::vector<AttachedDevice>& before,
                         std::chrono::milliseconds timeout, const StillWaiting& stillWaiting) {
  Clock& clock = context.host.clock;
  DropPendingEvents(events);  // what they tell, the first look sees
  const auto start = clock.Now();
  auto nextNotice = start + kStillWaitingEvery;
  // Waits for a change until limit, but no later than the next notice.
  const auto waitUntil = [&](auto limit) {
    if (stillWaiting && clock.Now() >= nextNotice) {
      stillWaiting(std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - start));
      nextNotice += kStillWaitingEvery;
    }
    events.WaitForEvent((stillWaiting ? std::min(limit, nextNotice) : limit) - clock.Now());
    DropPendingEvents(events);  // the look that follows sees what they tell
  };
  const auto departureEnd = start + std::min(timeout, kDepartureWait);
  while (StillThere(bridge, AttachedNow(discovery, context.host.debug))) {
    if (clock.Now() >= departureEnd) return {};
    waitUntil(departureEnd);
  }
  const auto end = start + timeout;
  while (true) {
    if (auto returned = ReturnedPath(context, discovery, bridge, before)) return {true, returned};
    if (clock.Now() >= end) return {true, std::nullopt};
    waitUntil(end);
  }
}

}  // namespace qfw
