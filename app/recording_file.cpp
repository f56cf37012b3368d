#include "app/recording_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_error.h"
#include "platform/new_file.h"

namespace qfw {
namespace {

constexpr mode_t kRecordingMode = 0600;  // a recording may hold what the user's bridge keeps

std::string CannotText(std::string_view what, const std::filesystem::path& path, int error) {
  return "cannot " + std::string(what) + " " + path.string() + ": " + FileErrorReason(error);
}

}  // namespace

RecordingFile::RecordingFile(const std::filesystem::path& path) : path_(path) {
  CheckNewFileName(path);
  // O_EXCL: a name that appeared meanwhile (a link included) is refused.
  file_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRecordingMode));
  if (!file_.Valid()) {
    throw NewFileError(errno == EEXIST ? ExistsText(path) : CannotText("create", path, errno));
  }
}

void RecordingFile::WriteLine(std::string_view line) {
  if (failure_) return;
  std::string text(line);
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(file_.Get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failure_ = CannotText("write", path_, written < 0 ? errno : ENOSPC);
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::optional<std::string> RecordingFile::Finish() {
  if (!failure_ && ::fsync(file_.Get()) != 0) failure_ = CannotText("write", path_, errno);
  if (failure_) return "the recording is incomplete: " + *failure_;
  return std::nullopt;
}

}  // namespace qfw
