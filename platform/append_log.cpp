#include "platform/append_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errno_error.h"
#include "platform/unique_fd.h"

namespace qfw {

void AppendLogLine(const std::filesystem::path& file, std::string_view line) {
  const auto fail = [&](int error) {
    throw AppendLogError("cannot add to " + file.string() + ": " + FileErrorReason(error));
  };
  const UniqueFd fd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd.Valid()) fail(errno);
  struct stat status {};
  // Something else planted at the log's name (a FIFO, a device) is not
  // written to.
  if (::fstat(fd.Get(), &status) != 0) fail(errno);
  if (!S_ISREG(status.st_mode)) throw AppendLogError("cannot add to " + file.string() + ": it is not a regular file");
  // A line cut short earlier (a full disk) is ended first, so this one
  // stands on its own.
  std::string text = std::string(line) + "\n";
  char last = '\n';
  if (status.st_size > 0 && ::pread(fd.Get(), &last, 1, status.st_size - 1) == 1 &&
      last != '\n') {
    text.insert(text.begin(), '\n');
  }
  ssize_t written = -1;
  do {
    written = ::write(fd.Get(), text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) fail(errno);
  // A short write (a full disk) leaves part of a line; the reader skips it.
  if (static_cast<std::size_t>(written) != text.size()) fail(ENOSPC);
  if (::fsync(fd.Get()) != 0) fail(errno);
}

}  // namespace qfw
