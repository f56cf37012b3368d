#pragma once
// The helper's standard input and output as its byte stream.

#include "helper/helper_session.h"

namespace qfw::helper {

class FdByteStream final : public ByteStream {
 public:
  FdByteStream(int in, int out) : in_(in), out_(out) {}
  // Throws std::runtime_error on a read error.
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  bool Write(std::span<const std::uint8_t> bytes) override;

 private:
  int in_;
  int out_;
};

}  // namespace qfw::helper
