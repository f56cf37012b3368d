/*
 * Builds the command that starts the helper and the one message shown when that start fails.
 */
#include "app/helper_command.h"

#include <sstream>

namespace qfw {

std::string InstalledHelperPath() { return QFW_HELPER_PATH; }

std::vector<std::string> HelperCommand(const std::optional<std::string>& command) {
  std::vector<std::string> words;
  // The value is split at whitespace with no quoting, so no word can hold a space; an unset or
  // blank value gives the default pkexec launch.
  std::istringstream in(command.value_or(""));
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return {"pkexec", InstalledHelperPath()};
  return words;
}

std::string HelperStartFailureText(const std::string& failure, std::string_view program) {
  const std::string name(program);
  return failure + ". Nothing was sent to a device.\nRun " + name + " as root instead (sudo " + name +
         " ...), or have an administrator grant your user the polkit action org.qfwupdate.helper.";
}

}  // namespace qfw
