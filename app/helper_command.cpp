#include "app/helper_command.h"

#include <sstream>

namespace qfw {

std::string InstalledHelperPath() { return QFW_HELPER_PATH; }

std::vector<std::string> HelperCommand(const std::optional<std::string>& command) {
  std::vector<std::string> words;
  std::istringstream in(command.value_or(""));
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return {"pkexec", InstalledHelperPath()};
  return words;
}

}  // namespace qfw
