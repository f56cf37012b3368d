#pragma once
// How the programs start their privileged helper: pkexec with the installed
// helper, or the command in QFWUPDATE_HELPER_COMMAND (words separated by
// spaces), which tests and the end-to-end guest use for a launcher of their
// own. The variable is read by the programs, which run as the user; the
// helper itself reads no settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qfw {

// Where the package installs the helper; the polkit action names it too.
std::string InstalledHelperPath();

// The words of command, or {"pkexec", InstalledHelperPath()} when it has
// none.
std::vector<std::string> HelperCommand(const std::optional<std::string>& command);

// The one message after the helper could not be started: what failed, that
// nothing was sent, and what works instead (program: "qfwupdate-cli").
std::string HelperStartFailureText(const std::string& failure, std::string_view program);

}  // namespace qfw
