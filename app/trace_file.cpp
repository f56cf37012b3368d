#include "app/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_error.h"
#include "platform/new_file.h"

namespace qfw {
namespace {

constexpr mode_t kTraceMode = 0644;

std::string CannotText(std::string_view what, const std::filesystem::path& path, int error) {
  return "cannot " + std::string(what) + " " + path.string() + ": " + FileErrorReason(error);
}

}  // namespace

TraceFile::TraceFile(const std::filesystem::path& path) : path_(path), sink_(*this), stream_(&sink_) {
  fd_ = UniqueFd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kTraceMode));
  if (fd_.Valid()) return;
  if (errno == EEXIST) throw NewFileError(ExistsText(path));
  throw NewFileError(CannotText("create", path, errno));
}

std::optional<std::string> TraceFile::Finish() {
  stream_.flush();
  sink_.DrainAll();
  if (fd_.Valid() && !failure_) {
    if (::fsync(fd_.Get()) != 0) failure_ = CannotText("write", path_, errno);
    // Some file systems (NFS) report a lost write only when the file closes.
    if (::close(fd_.Release()) != 0 && !failure_) failure_ = CannotText("write", path_, errno);
  }
  fd_ = UniqueFd();
  if (failure_) return "the trace is incomplete: " + *failure_;
  return std::nullopt;
}

// Bytes the file no longer takes are dropped: the first failure is kept,
// and the run goes on.
void TraceFile::Write(std::string_view text) {
  while (!failure_ && fd_.Valid() && !text.empty()) {
    const ssize_t written = ::write(fd_.Get(), text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failure_ = CannotText("write", path_, written < 0 ? errno : ENOSPC);
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

TraceFile::Sink::int_type TraceFile::Sink::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (traits_type::to_char_type(c) == '\n') DrainLines();
  return c;
}

std::streamsize TraceFile::Sink::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<std::size_t>(count));
  DrainLines();
  return count;
}

void TraceFile::Sink::DrainLines() {
  const std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  file_.Write(std::string_view(pending_).substr(0, end + 1));
  pending_.erase(0, end + 1);
}

void TraceFile::Sink::DrainAll() {
  file_.Write(pending_);
  pending_.clear();
}

}  // namespace qfw
