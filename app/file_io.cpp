#include "app/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/new_file.h"
#include "platform/unique_fd.h"

namespace qfw {

// Opened without waiting (a FIFO at the name would wait for a writer) and
// used only when it is a regular file, so that a FIFO or a device node is
// neither waited on nor read without end.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path, std::size_t limit) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) throw FileError("cannot open " + path.string() + ": " + std::strerror(errno));
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) throw FileError("cannot read " + path.string() + ": " + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) throw FileError("cannot read " + path.string() + ": it is not a regular file");
  std::vector<std::uint8_t> bytes(limit + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t length = ::read(fd.Get(), bytes.data() + filled, bytes.size() - filled);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) throw FileError("cannot read " + path.string() + ": " + std::strerror(errno));
    if (length == 0) break;
    filled += static_cast<std::size_t>(length);
  }
  bytes.resize(filled);
  return bytes;
}

void CheckNewFile(const std::filesystem::path& path) {
  try {
    CheckNewFileName(path);
  } catch (const NewFileError& error) {
    throw FileError(error.what());
  }
}

void WriteFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  try {
    WriteNewFile(path, bytes);
  } catch (const NewFileError& error) {
    throw FileError(error.what());
  }
}

}  // namespace qfw
