#pragma once
// A file that grows line by line under its own name (the recording of a
// run): created new, never over anything at the name and never through a
// link, and each line handed to the system in one write as it comes, so
// that a run that is killed leaves every line up to its last request.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/line_file.h"

namespace qfw {

class RecordingFile {
 public:
  // Throws NewFileError when something stands at the name ("FILE exists;
  // choose another name") or the file cannot be made.
  explicit RecordingFile(const std::filesystem::path& path);

  // Appends line and a newline. After a failed write later lines are
  // dropped; Failure() says why.
  void WriteLine(std::string_view line);
  // Brings the file to the disk; what went wrong with it, if anything.
  std::optional<std::string> Finish();

 private:
  LineFile file_;
};

}  // namespace qfw
