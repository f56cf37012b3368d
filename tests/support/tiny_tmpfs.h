#pragma once
// A file system of a few pages of its own, to be filled up: the full disk
// of a test. Mounting one takes root (or CAP_SYS_ADMIN); elsewhere it is not
// mounted, and the test says so and skips.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/unique_fd.h"
#include "tests/support/temporary_folder.h"

namespace qfw::test {

inline constexpr const char* kNoTmpfsReason = "a full disk needs a tmpfs of its own, which only root may mount";

class TinyTmpfs {
 public:
  explicit TinyTmpfs(std::size_t bytes = 64 * 1024) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", folder_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TinyTmpfs() {
    if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
  }
  TinyTmpfs(const TinyTmpfs&) = delete;
  TinyTmpfs& operator=(const TinyTmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::filesystem::path& Path() const { return folder_.Path(); }
  std::string File(const std::string& name) const { return folder_.File(name); }

  // Writes a filler file until not one byte more fits.
  void Fill() const {
    const UniqueFd fd(::open(File(".filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    std::array<char, 4096> block{};
    while (fd.Valid() && ::write(fd.Get(), block.data(), block.size()) > 0) {
    }
    while (fd.Valid() && ::write(fd.Get(), block.data(), 1) > 0) {
    }
  }

 private:
  TemporaryFolder folder_;
  bool mounted_ = false;
};

}  // namespace qfw::test
