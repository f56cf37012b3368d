#include "platform/lock_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/unique_fd.h"

namespace qfw {
namespace {

constexpr mode_t kLockFileMode = 0666;
// A missing lock folder is made as /run/lock is: every user may make locks
// in it, and only its owner may remove them.
constexpr mode_t kLockFolderMode = 01777;
constexpr std::size_t kHolderLimit = 120;

class FileLease final : public BridgeLease {
 public:
  explicit FileLease(UniqueFd fd) : fd_(std::move(fd)) {}
  ~FileLease() override {
    // The name stays for the next holder; an empty file says nobody holds it.
    if (ftruncate(fd_.Get(), 0) != 0) {
      // Not written by everyone's rules (another user's file): the holder's
      // name stays behind, which only the next failed attempt would show.
    }
  }

 private:
  UniqueFd fd_;
};

std::string ErrorText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// An existing file is opened as it is; only a missing one is created, so
// that a file another user created is used and not refused by the kernel's
// rules for files in shared folders.
UniqueFd OpenLockFile(const std::filesystem::path& file, int& error) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int tries = 0; tries < 3; ++tries) {
    UniqueFd fd(::open(file.c_str(), kFlags));
    if (!fd.Valid() && errno == EACCES) fd = UniqueFd(::open(file.c_str(), (kFlags & ~O_RDWR) | O_RDONLY));
    if (fd.Valid() || errno != ENOENT) {
      error = errno;
      return fd;
    }
    fd = UniqueFd(::open(file.c_str(), kFlags | O_CREAT | O_EXCL, kLockFileMode));
    if (fd.Valid()) {
      (void)fchmod(fd.Get(), kLockFileMode);  // whatever the umask made of it
      return fd;
    }
    if (errno != EEXIST) break;  // else another program created it just now
  }
  error = errno;
  return UniqueFd();
}

bool IsRegularFile(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// What stands at a lock's name instead of a lock file, in words.
std::string NotALockText(const std::filesystem::path& file) {
  struct stat status {};
  if (lstat(file.c_str(), &status) != 0) return ErrorText(file.string(), errno);
  const char* what = S_ISLNK(status.st_mode)    ? "a symbolic link"
                     : S_ISDIR(status.st_mode)  ? "a folder"
                     : S_ISFIFO(status.st_mode) ? "a FIFO"
                     : S_ISSOCK(status.st_mode) ? "a socket"
                     : S_ISREG(status.st_mode)  ? "a file that cannot be opened"
                                                : "a device node";
  return file.string() + " is " + what + ", not a lock file";
}

// The folder of the locks, made when it is missing (a machine without
// /run/lock); only its last part is made, never through a link.
std::optional<std::string> EnsureLockFolder(const std::filesystem::path& folder) {
  struct stat status {};
  if (lstat(folder.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return std::nullopt;
    return "the lock folder " + folder.string() + " is not a folder";
  }
  if (errno != ENOENT) return ErrorText("the lock folder " + folder.string(), errno);
  if (::mkdir(folder.c_str(), kLockFolderMode) != 0 && errno != EEXIST) {
    return "the lock folder " + folder.string() + " is missing and cannot be made: " + std::strerror(errno);
  }
  // Whatever the umask made of it, if it is the folder just made.
  UniqueFd made(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made.Valid()) return ErrorText("the lock folder " + folder.string(), errno);
  if (fstat(made.Get(), &status) == 0 && status.st_uid == ::geteuid()) (void)fchmod(made.Get(), kLockFolderMode);
  return std::nullopt;
}

// Still the file at that name (nobody removed or replaced it meanwhile).
bool StillNamedBy(int fd, const std::filesystem::path& file) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && lstat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

std::string ReadHolder(int fd) {
  std::array<char, kHolderLimit> buffer{};
  const ssize_t length = pread(fd, buffer.data(), buffer.size(), 0);
  std::string text(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
  // Written by another program, maybe another user's: printable text only.
  std::ranges::replace_if(text, [](unsigned char c) { return !std::isprint(c); }, ' ');
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void WriteHolder(int fd, const std::string& holder) {
  if (ftruncate(fd, 0) != 0) return;  // a file another user made, read-only to us: the lock holds all the same
  // The holder's name is a courtesy for whoever waits; a short write leaves
  // a shorter name, and the lock holds all the same.
  [[maybe_unused]] const ssize_t written = pwrite(fd, holder.data(), holder.size(), 0);
}

}  // namespace

LockFolder::LockFolder(std::filesystem::path folder, std::string holder)
    : folder_(std::move(folder)), holder_(std::move(holder)) {}

std::filesystem::path LockFolder::FileOf(const std::string& key) const {
  return folder_ / ("qfwupdate-" + key + ".lock");
}

LockAttempt LockFolder::TryLock(const std::string& key) {
  const auto file = FileOf(key);
  if (auto refusal = EnsureLockFolder(folder_)) return LockAttempt{.error = std::move(*refusal)};
  for (int tries = 0; tries < 3; ++tries) {
    int error = 0;
    UniqueFd fd = OpenLockFile(file, error);
    if (!fd.Valid()) {
      return LockAttempt{.error = error == ELOOP || error == EISDIR || error == ENXIO ? NotALockText(file)
                                                                                        : ErrorText(file.string(), error)};
    }
    if (!IsRegularFile(fd.Get())) return LockAttempt{.error = NotALockText(file)};
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return LockAttempt{.error = ErrorText(file.string(), errno)};
      return LockAttempt{.heldElsewhere = true, .holder = ReadHolder(fd.Get())};
    }
    if (!StillNamedBy(fd.Get(), file)) continue;  // locked a file that was removed meanwhile
    WriteHolder(fd.Get(), holder_);
    return LockAttempt{.lease = std::make_unique<FileLease>(std::move(fd))};
  }
  return LockAttempt{.error = file.string() + " keeps changing"};
}

std::string ThisProcessAsHolder(const std::string& program) {
  return program + " (pid " + std::to_string(::getpid()) + ")";
}

}  // namespace qfw
