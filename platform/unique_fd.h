#pragma once
// Owns one file descriptor and closes it exactly once: with close(2), or
// through the seam that opened it (the SG driver's system calls).

#include <unistd.h>

#include <utility>

namespace qfw {

struct PosixClose {
  void operator()(int fd) const { ::close(fd); }
};

template <typename Close>
class BasicUniqueFd {
 public:
  BasicUniqueFd() = default;
  explicit BasicUniqueFd(int fd, Close close = Close{}) : fd_(fd), close_(std::move(close)) {}
  ~BasicUniqueFd() {
    if (fd_ >= 0) close_(fd_);
  }
  BasicUniqueFd(BasicUniqueFd&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), close_(std::move(other.close_)) {}
  BasicUniqueFd& operator=(BasicUniqueFd&& other) noexcept {
    BasicUniqueFd moved(std::move(other));
    std::swap(fd_, moved.fd_);
    std::swap(close_, moved.close_);
    return *this;
  }
  BasicUniqueFd(const BasicUniqueFd&) = delete;
  BasicUniqueFd& operator=(const BasicUniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
  Close close_{};
};

using UniqueFd = BasicUniqueFd<PosixClose>;

}  // namespace qfw
