/*
 * Reads files up to a size cap, and writes files so that a crash leaves either the old file or the
 * whole new one. WriteFileDurably writes into a sibling ".part" file, flushes it, renames it over
 * the target, then flushes the folder. The temporary is registered for removal on a stop request
 * and is removed on a failed write or rename. UniqueFd closes its descriptor when it goes out of
 * scope, including when Fail throws FileError.
 */
#include "app/cli/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/signal_hold.h"

namespace qfw::cli {
namespace {

constexpr mode_t kFileMode = 0644;

// Owns one open file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  // Closes now; the errno of a failed close, else 0.
  int Close() {
    const int result = ::close(fd_);
    // The descriptor is marked closed even when close fails, so the destructor never closes the
    // same number again.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
  // Builds the message from strerror, for example "cannot create out.bin.part: Permission denied".
  throw FileError("cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked for. The loop moves past what was written and retries
    // on EINTR, so either the whole span goes out or FileError is thrown.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

void WriteTemporary(const std::filesystem::path& temporary, std::span<const std::uint8_t> bytes) {
  // O_TRUNC clears a leftover .part file from an earlier run, and O_CLOEXEC keeps the descriptor
  // out of child processes.
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
  if (fd.Get() < 0) Fail("create", temporary, errno);
  WriteAll(fd.Get(), bytes, temporary);
  // Flushing before the rename means the final name never points at data that has not reached the
  // disk.
  if (::fsync(fd.Get()) != 0) Fail("flush", temporary, errno);
  // A failed close can still report a lost write, so its error is thrown like any other.
  if (const int error = fd.Close(); error != 0) Fail("close", temporary, error);
}

// The rename itself reaches the disk only with its folder.
void FlushFolderOf(const std::filesystem::path& path) {
  // A bare file name lives in the current folder, so that folder is the one flushed.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) Fail("open the folder of", path, errno);
  if (::fsync(fd.Get()) != 0) Fail("flush the folder of", path, errno);
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail("open", path, errno);
  // One byte beyond limit is read, so a result longer than limit tells the caller the file exceeds
  // it. An empty file gives an empty vector.
  std::vector<std::uint8_t> bytes(limit + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Only bad() counts as failure: a short read at end of file sets failbit, which is expected
  // here.
  if (file.bad()) Fail("read", path, errno);
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

void WriteFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // The rename would replace whatever stands at path: a device node such as
  // /dev/null or a folder must stay what it is.
  std::error_code error;
  // symlink_status does not follow links, so a symbolic link at path also counts as not a regular
  // file and is refused. A path that does not exist yet sets no type and goes ahead.
  const auto status = std::filesystem::symlink_status(path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    throw FileError("cannot write " + path.string() + ": not a regular file");
  }
  std::filesystem::path temporary = path;
  temporary += ".part";
  // A stop request before the rename ends the program without it.
  const TemporaryFileRegistration registration(temporary);
  try {
    WriteTemporary(temporary, bytes);
  } catch (const FileError&) {
    // The half-written temporary is removed before the error is passed on.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // errno is saved before remove can change it.
    const int error = errno;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    Fail("write", path, error);
  }
  // Runs after the rename so that the new directory entry itself is made durable.
  FlushFolderOf(path);
}

}  // namespace qfw::cli
