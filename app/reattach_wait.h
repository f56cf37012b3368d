#pragma once
// After its reset a QRS642 bridge leaves the bus and comes back as a new
// USB device, possibly under another /dev/sgN. The wait first lets it go
// (briefly), then looks at discovery, every candidate of the machine, each
// time a device comes or goes (the machine's device events, or a poll every
// kReattachPoll where there are none), until a supported controller with the bridge's
// identity appears: the same USB port, or the same USB serial number at a
// port where no device was before. A bridge that never left did not reset:
// it still runs its former firmware.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/bridge_identity.h"
#include "device/context.h"
#include "device/device_events.h"
#include "device/discovery.h"

namespace qfw {

// How often the wait looks where no events tell it of devices: as often as
// the flash status is polled.
inline constexpr std::chrono::milliseconds kReattachPoll = kDeviceEventPoll;
inline constexpr std::chrono::milliseconds kDepartureWait{5000};

// A candidate device path (lower case) and who sits there; nothing when
// discovery cannot tell.
struct AttachedDevice {
  std::string path;
  std::optional<BridgeIdentity> identity;
};

struct Reattach {
  bool departed = false;            // the old path went away within the departure wait
  std::optional<std::string> path;  // where it came back; nothing when it did not
};

// Whether the device now at candidate is the bridge that reset. before:
// what was attached before the update. A bridge of unknown identity is
// recognised the only way left: at its old path, or at a path that was not
// there before.
bool IsReturningBridge(const AttachedDevice& bridge, const AttachedDevice& candidate,
                       const std::vector<AttachedDevice>& before);

// Told every kStillWaitingEvery of a wait, with the time waited so far.
using StillWaiting = std::function<void(std::chrono::seconds waited)>;
inline constexpr std::chrono::seconds kStillWaitingEvery{5};

// Returns at once, without a path, when the bridge does not leave. Between
// two looks it waits for device events (and takes those pending), on the
// context's clock; stillWaiting, when given, hears that it goes on.
Reattach WaitForReattach(const Context& context, DeviceDiscovery& discovery, DeviceEvents& events,
                         const AttachedDevice& bridge, const std::vector<AttachedDevice>& before,
                         std::chrono::milliseconds timeout, const StillWaiting& stillWaiting = {});

// Every candidate device discovery sees now, each with its identity.
std::vector<AttachedDevice> AttachedNow(DeviceDiscovery& discovery, DebugOutput& debug);

}  // namespace qfw
