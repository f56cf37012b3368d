#pragma once
// The framed protocol between a program and its privileged helper, spoken
// over the helper's standard input and output.
//
// A frame is a 4-byte length (most significant byte first) followed by that
// many payload bytes; the payload's first byte names the message. The
// client opens with a Hello carrying the protocol version; the helper
// answers with a Welcome carrying its own, and serves requests only when
// the two agree. Then every Request gets exactly one Answer, in order.
//
// Every field has a limit, checked on encoding and on decoding: a frame
// that breaks one is a protocol error, and the side that reads it stops
// talking. Nothing here touches the operating system.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "device/block_device_claims.h"
#include "device/pass_through.h"

namespace qfw::helper {

inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::array<std::uint8_t, 4> kMagic{'Q', 'F', 'W', 'H'};

// Field limits.
inline constexpr std::size_t kMaxPathLength = 255;
inline constexpr std::size_t kMaxCdbLength = 16;
inline constexpr std::size_t kMaxDataLength = 65536;
inline constexpr std::size_t kMaxDetailLength = 1024;
inline constexpr std::chrono::seconds kMaxTimeout{3600};
inline constexpr std::size_t kMaxBlockDeviceNameLength = 32;

inline constexpr std::size_t kFrameHeaderLength = 4;
// The largest payload: a data-out request of the longest path, CDB and data.
inline constexpr std::size_t kMaxPayloadLength = 1 + 4 + 1 + 4 + 2 + kMaxPathLength + 1 + kMaxCdbLength + 4 +
                                                 kMaxDataLength;

class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Hello {
  std::uint16_t version = kProtocolVersion;
};

struct Welcome {
  std::uint16_t version = kProtocolVersion;
};

// One pass-through request, as ScsiRequest with owned bytes.
struct Request {
  std::uint32_t sequence = 0;
  DataDirection direction = DataDirection::In;
  std::chrono::seconds timeout{0};
  std::string path;
  std::vector<std::uint8_t> cdb;
  std::uint32_t dataLength = 0;        // the data phase's length, either direction
  std::vector<std::uint8_t> dataOut;   // dataLength bytes for data-out, empty for data-in
};

// The outcome of one request. refused: the helper did not send it (the path
// is no candidate, or the command is not one of the bridge's); error and
// detail say why.
struct Answer {
  std::uint32_t sequence = 0;
  bool opened = false;
  bool completed = false;
  bool refused = false;
  TransportError error = TransportError::None;
  std::uint32_t transferred = 0;
  std::string detail;
  std::vector<std::uint8_t> dataIn;  // the bytes the device sent (data-in only)
};

// Whether the kernel holds one of a bridge's block devices (its disk or a
// partition, named below /dev: "sdb1"): the check before a write, which
// needs an exclusive open an ordinary user may not make. Only lower-case
// letters and digits.
struct ProbeRequest {
  std::uint32_t sequence = 0;
  std::string name;
};

struct ProbeAnswer {
  std::uint32_t sequence = 0;
  BlockDeviceUse use = BlockDeviceUse::Unknown;
  std::string detail;
};

using Message = std::variant<Hello, Welcome, Request, Answer, ProbeRequest, ProbeAnswer>;

// The whole frame, length prefix included. Throws ProtocolError when a
// field is over its limit.
std::vector<std::uint8_t> EncodeFrame(const Message& message);

// One payload (without the length prefix). Throws ProtocolError on an
// unknown message, a field over its limit, missing or extra bytes.
Message DecodePayload(std::span<const std::uint8_t> payload);

// Cuts a byte stream into payloads.
class FrameReader {
 public:
  // Adds bytes read from the stream.
  void Feed(std::span<const std::uint8_t> bytes);
  // The next complete payload, or nothing while it is incomplete. Throws
  // ProtocolError for a length over kMaxPayloadLength or of 0.
  std::optional<std::vector<std::uint8_t>> Next();
  // Bytes of an incomplete frame are waiting: at the end of the stream
  // they make a truncated frame.
  bool Partial() const { return !buffer_.empty(); }

 private:
  std::vector<std::uint8_t> buffer_;
};

// The request's fields as a ScsiRequest over its own bytes and the caller's
// data-in buffer.
ScsiRequest AsScsiRequest(const Request& request, std::span<std::uint8_t> dataIn);

}  // namespace qfw::helper
