#include "app/helper_command.h"

#include <sstream>

namespace qfw {

std::string InstalledHelperPath() { return QFW_HELPER_PATH; }

std::vector<std::string> HelperCommand(const std::optional<std::string>& command) {
  if (!command) return {"pkexec", InstalledHelperPath()};
  std::vector<std::string> words;
  std::istringstream in(*command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace qfw
