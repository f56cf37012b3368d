/*
 * Waits after a reset for the bridge to leave the bus and come back, printing progress as it goes.
 * It turns the outcomes into a BridgeReturn: no wait or no reset gives success with no path, no
 * return within the wait gives failure, and a return gives the new path.
 */
#include "app/cli/bridge_return.h"

#include <chrono>
#include <memory>
#include <ostream>

#include "app/cli/job_support.h"
#include "app/reattach_wait.h"
#include "app/outcome_texts.h"

namespace qfw::cli {

BridgeReturn AwaitBridgeReturn(CliEnvironment& env, const Context& context, const AttachedDevice& bridge,
                               const std::vector<AttachedDevice>& before) {
  const auto wait = env.options.reattachWait;
  std::ostream& out = env.console.out;
  // With --wait 0 no wait happens, and the result is success with no path.
  if (wait.count() == 0) return {};
  out << "Waiting up to " << wait.count() << " s for the bridge to re-attach...\n" << std::flush;
  PolledDeviceEvents polls(context.host.clock, kReattachPoll);
  // The polled events are built in every case but used only when the environment gives no event
  // source. They look again every kReattachPoll on the context's clock.
  DeviceEvents& events = env.deviceEvents ? env.deviceEvents() : static_cast<DeviceEvents&>(polls);
  const Reattach reattach = WaitForReattach(context, env.discovery, events, bridge, before,
                                            std::chrono::duration_cast<std::chrono::milliseconds>(wait),
                                            [&out](std::chrono::seconds waited) {
                                              out << "still waiting for the bridge to re-attach... ("
                                                  << waited.count() << " s)\n"
                                                  << std::flush;
                                            });
  if (!reattach.departed) {
    // Written and verified, but the controller still runs its former firmware.
    out << "The bridge did not reset by itself.\n" << kPowerCycleText << '\n';
    return {};
  }
  // The bridge left the bus but gave no path within the wait.
  if (!reattach.path) {
    PrintError(env, "the bridge did not re-attach within " + std::to_string(wait.count()) +
                        " s. Unplug it, plug it in again, and look with: " + std::string(kProgramName) + " list");
    return {.code = ExitCode::Failure};
  }
  out << "The bridge is back at " << *reattach.path << ".\n";
  return {.path = reattach.path};
}

}  // namespace qfw::cli
