#include "app/recording_file.h"

#include <sys/stat.h>

#include <string>

#include "platform/new_file.h"

namespace qfw {
namespace {

constexpr mode_t kRecordingMode = 0600;  // a recording may hold what the user's bridge keeps

// The name is looked at before the file is made, as every new file's is.
std::filesystem::path CheckedName(const std::filesystem::path& path) {
  CheckNewFileName(path);
  return path;
}

}  // namespace

RecordingFile::RecordingFile(const std::filesystem::path& path) : file_(CheckedName(path), kRecordingMode) {}

void RecordingFile::WriteLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  file_.Write(text);
}

std::optional<std::string> RecordingFile::Finish() {
  if (const auto failure = file_.Finish()) return "the recording is incomplete: " + *failure;
  return std::nullopt;
}

}  // namespace qfw
