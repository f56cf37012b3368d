/*
 * Reads the kernel's mount table line by line, keeps the first three whitespace-separated fields
 * of each line and decodes the kernel's backslash-octal escapes in them, so that a path holding a
 * space compares equal to the real path.
 */
#include "platform/mount_table.h"

#include <sstream>

namespace qfw {
namespace {

constexpr std::size_t kEscapeLength = 4;  // \ and three octal digits

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string DecodeOctalEscapes(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape needs a backslash and three octal digits, all inside the field; a trailing "\04"
    // or a "\9" is copied as it stands.
    const bool escape = field[i] == '\\' && i + kEscapeLength <= field.size() && IsOctal(field[i + 1]) &&
                        IsOctal(field[i + 2]) && IsOctal(field[i + 3]);
    if (!escape) {
      text += field[i];
      continue;
    }
    // The digits are weighted 64, 8 and 1: \040 gives 0*64 + 4*8 + 0 = 32, a space.
    const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
    text += static_cast<char>(value);
    // Together with the loop's own ++i this skips the backslash and all three digits.
    i += kEscapeLength - 1;
  }
  return text;
}

std::vector<MountEntry> ParseMountTable(std::string_view text) {
  std::vector<MountEntry> entries;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source;
    std::string target;
    std::string type;
    // Blank or short lines are skipped; the options, freq and pass fields are never read.
    if (!(fields >> source >> target >> type)) continue;
    entries.push_back({DecodeOctalEscapes(source), DecodeOctalEscapes(target), DecodeOctalEscapes(type)});
  }
  return entries;
}

}  // namespace qfw
