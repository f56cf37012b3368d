#pragma once
// A fake of the three system calls of the SG_IO driver: it records what it
// is asked and plays the device and the driver through a handler.

#include <scsi/sg.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sg_system_calls.h"

namespace qfw::test {

// What the fake saw of one SG_IO call, copied while the header was live.
struct SeenIoctl {
  int fd;
  int direction;
  std::vector<std::uint8_t> cdb;
  unsigned length;
  unsigned timeout;
};

class FakeSgSystemCalls final : public SgSystemCalls {
 public:
  static constexpr int kFd = 7;

  OpenOutcome Open(const std::string& path, int flags) override {
    openPaths.push_back(path);
    openFlags.push_back(flags);
    return openError != 0 ? OpenOutcome{.fd = -1, .error = openError} : OpenOutcome{.fd = kFd};
  }

  int SgIo(int fd, sg_io_hdr_t& header) override {
    ioctls.push_back({fd, header.dxfer_direction, {header.cmdp, header.cmdp + header.cmd_len}, header.dxfer_len,
                      header.timeout});
    if (answer) {
      answer(header);
    }
    return ioctlError;
  }

  void Close(int fd) override { closed.push_back(fd); }

  int openError = 0;
  int ioctlError = 0;
  std::function<void(sg_io_hdr_t&)> answer;  // plays the device and driver

  std::vector<std::string> openPaths;
  std::vector<int> openFlags;
  std::vector<SeenIoctl> ioctls;
  std::vector<int> closed;
};

}  // namespace qfw::test
