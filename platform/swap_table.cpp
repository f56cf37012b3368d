/*
 * Collects the first field of each swap-table line, with octal escapes decoded, as the list of
 * swap areas.
 */
#include "platform/swap_table.h"

#include <sstream>

#include "platform/mount_table.h"

namespace qfw {

std::vector<std::string> ParseSwapTable(std::string_view text) {
  std::vector<std::string> areas;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    std::string type;
    // Skips blank or one-field lines and the heading line.
    if (!(fields >> name >> type) || (name == "Filename" && type == "Type")) continue;
    areas.push_back(DecodeOctalEscapes(name));
  }
  return areas;
}

}  // namespace qfw
