#pragma once
// A new file that grows as the run goes on (the trace, the recording):
// created at its name without following a link and never over anything
// that stands there, each piece handed to the system in one go as it comes,
// so that whatever ends the program the file keeps what was written before.
// A write that fails (a full disk, an I/O error) is kept as the reason, and
// what comes after it is dropped: the run goes on.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace qfw {

class LineFile {
 public:
  // Throws NewFileError ("FILE exists; choose another name", or why the
  // file cannot be made).
  LineFile(std::filesystem::path path, mode_t mode);
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  void Write(std::string_view text);
  // Brings the file to the disk and closes it; "cannot write FILE: ..."
  // when any of it did not get there.
  std::optional<std::string> Finish();

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
  std::optional<std::string> failure_;
};

}  // namespace qfw
