/*
 * Creates a file that must not exist yet and appends to it with plain write calls, keeping the
 * first failure in failure_ instead of throwing. Finish syncs and closes the descriptor and
 * returns that failure; after a failure, Write does nothing.
 */
#include "app/line_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/errno_error.h"
#include "platform/new_file.h"

namespace qfw {
namespace {

std::string CannotText(std::string_view what, const std::filesystem::path& path, int error) {
  return "cannot " + std::string(what) + " " + path.string() + ": " + FileErrorReason(error);
}

}  // namespace

LineFile::LineFile(std::filesystem::path path, mode_t mode) : path_(std::move(path)) {
  // O_EXCL: a name that stands taken (a dangling link included) is refused.
  fd_ = UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
  if (fd_.Valid()) return;
  if (errno == EEXIST) throw NewFileError(ExistsText(path_));
  throw NewFileError(CannotText("create", path_, errno));
}

void LineFile::Write(std::string_view text) {
  while (!failure_ && fd_.Valid() && !text.empty()) {
    const ssize_t written = ::write(fd_.Get(), text.data(), text.size());
    // An interrupted call wrote nothing, so the same text is tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so it is reported as a full disk.
      failure_ = CannotText("write", path_, written < 0 ? errno : ENOSPC);
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::optional<std::string> LineFile::Finish() {
  if (fd_.Valid() && !failure_) {
    if (::fsync(fd_.Get()) != 0) failure_ = CannotText("write", path_, errno);
    // Some file systems (NFS) report a lost write only when the file closes.
    if (::close(fd_.Release()) != 0 && !failure_) failure_ = CannotText("write", path_, errno);
  }
  // Leaves fd_ empty, so later Write calls stop at once and a second Finish returns the same
  // failure.
  fd_ = UniqueFd();
  return failure_;
}

}  // namespace qfw
