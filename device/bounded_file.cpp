/*
 * Reads a whole file into memory, up to one byte past a limit, and only when it is a regular file.
 * A small owner closes the descriptor on every way out, and every failure becomes a
 * BoundedFileError naming the step and the path.
 */
#include "device/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qfw {
namespace {

[[noreturn]] void Refuse(const char* what, const std::filesystem::path& path, const std::string& why) {
  throw BoundedFileError(std::string("cannot ") + what + " " + path.string() + ": " + why);
}

// Closes the descriptor however the read ends.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<std::uint8_t> ReadBoundedFile(const std::filesystem::path& path, std::size_t limit, AtALink link) {
  const int noFollow = link == AtALink::Refuse ? O_NOFOLLOW : 0;
  // O_NONBLOCK keeps a FIFO at the name from waiting for a writer; with O_NOFOLLOW a link at the
  // name makes the open fail.
  const OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
  if (file.Get() < 0) Refuse("open", path, std::strerror(errno));
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) Refuse("read", path, std::strerror(errno));
  if (!S_ISREG(status.st_mode)) Refuse("read", path, "it is not a regular file");
  // The one byte past the limit is what tells a caller the file is too long: limit 100 and a
  // 500-byte file give 101 bytes.
  std::vector<std::uint8_t> bytes(limit + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t length = ::read(file.Get(), bytes.data() + filled, bytes.size() - filled);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) Refuse("read", path, std::strerror(errno));
    if (length == 0) break;
    filled += static_cast<std::size_t>(length);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace qfw
