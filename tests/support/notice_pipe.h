#pragma once
// A pipe that collects what a program part writes to a file descriptor
// (the signal watcher's notice), read back without blocking.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

namespace qfw::test {

class NoticePipe {
 public:
  NoticePipe() { EXPECT_EQ(::pipe2(fds_.data(), O_NONBLOCK | O_CLOEXEC), 0); }
  ~NoticePipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  NoticePipe(const NoticePipe&) = delete;
  NoticePipe& operator=(const NoticePipe&) = delete;

  int WriteEnd() const { return fds_[1]; }
  // Everything written so far.
  std::string Read() const {
    std::string text;
    std::array<char, 256> buffer{};
    for (ssize_t n; (n = ::read(fds_[0], buffer.data(), buffer.size())) > 0;) {
      text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  std::array<int, 2> fds_{};
};

}  // namespace qfw::test
