/*
 * Adapts two file descriptors to the helper's byte stream, retrying any call a signal interrupts.
 */
#include "helper/fd_byte_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qfw::helper {

std::size_t FdByteStream::Read(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t count = ::read(in_, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    // A connection reset by the peer reads as end of stream, just as a closed one does, rather
    // than as an error.
    if (errno == ECONNRESET) return 0;
    if (errno != EINTR) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
  }
}

bool FdByteStream::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(out_, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write, the rest of the bytes go out in the next round.
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace qfw::helper
