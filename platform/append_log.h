#pragma once
// An append-only log of text lines. Each line goes to the end of the file
// in one write of a descriptor opened with O_APPEND, so lines of programs
// that append at the same time never mix, and nothing already in the file
// is ever truncated or written over. A link at the file's name is not
// followed.

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace qfw {

class AppendLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Appends line and a newline to file, creating it (mode 0600) when it is
// missing. Throws AppendLogError naming the file and the reason.
void AppendLogLine(const std::filesystem::path& file, std::string_view line);

}  // namespace qfw
