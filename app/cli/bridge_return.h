#pragma once
// After a QRS642 is told to reset: the wait for it to leave the bus and come
// back, told to the user as it goes (update and restore share it).

#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_environment.h"
#include "app/cli/exit_code.h"
#include "app/reattach_wait.h"

namespace qfw::cli {

struct BridgeReturn {
  ExitCode code = ExitCode::Success;
  std::optional<std::string> path;  // where it came back; nothing when it was not waited for or did not come
};

// Waits up to --wait for the bridge (before: what was attached before the
// work). A bridge that does not leave did not reset: the user is told to
// power-cycle it (success: what was written is verified). One that does not
// come back is a failure.
BridgeReturn AwaitBridgeReturn(CliEnvironment& env, const Context& context, const AttachedDevice& bridge,
                               const std::vector<AttachedDevice>& before);

}  // namespace qfw::cli
