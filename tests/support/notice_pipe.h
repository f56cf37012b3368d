#pragma once
// A pipe that collects what a program part writes to a file descriptor
// (the signal watcher's notice), read back without blocking.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

#include "platform/unique_fd.h"

namespace qfw::test {

class NoticePipe {
 public:
  NoticePipe() {
    std::array<int, 2> fds{-1, -1};
    EXPECT_EQ(::pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC), 0);
    read_ = UniqueFd(fds[0]);
    write_ = UniqueFd(fds[1]);
  }

  int WriteEnd() const { return write_.Get(); }
  // Everything written so far.
  std::string Read() const {
    std::string text;
    std::array<char, 256> buffer{};
    for (ssize_t n; (n = ::read(read_.Get(), buffer.data(), buffer.size())) > 0;) {
      text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  UniqueFd read_;
  UniqueFd write_;
};

}  // namespace qfw::test
