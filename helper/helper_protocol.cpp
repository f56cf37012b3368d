/*
 * Encodes and decodes the helper protocol's messages. Each encoder builds its payload in a Writer
 * that starts with the kind byte and writes big-endian integers and texts prefixed by a 16-bit
 * length; Frame then puts the 4-byte length in front. Decoding mirrors this with a Reader whose
 * every Take checks that the bytes are there, so a short payload throws ProtocolError instead of
 * reading past the end. Limits are checked before encoding and, when decoding, each claimed length
 * before its bytes are taken and the whole message again afterwards; DecodePayload also requires
 * every byte to be used. FrameReader collects stream bytes and hands out one payload at a time.
 */
#include "helper/helper_protocol.h"

#include <algorithm>
#include <type_traits>

namespace qfw::helper {
namespace {

// The kind byte on the wire; any other value reaches DecodePayload's default case.
enum class Kind : std::uint8_t { Hello = 1, Welcome = 2, Request = 3, Answer = 4, Probe = 5, ProbeAnswer = 6 };

// Packs the three Answer booleans into one byte: opened and completed give 0x03.
constexpr std::uint8_t kOpened = 0x01;
constexpr std::uint8_t kCompleted = 0x02;
constexpr std::uint8_t kRefused = 0x04;
// 0x07; a flags byte with any higher bit set is rejected.
constexpr std::uint8_t kKnownFlags = kOpened | kCompleted | kRefused;
// InUse is taken as the highest TransportError value, and Unknown as the highest BlockDeviceUse; a
// byte above either is rejected.
constexpr auto kLastError = static_cast<std::uint8_t>(TransportError::InUse);
constexpr auto kLastUse = static_cast<std::uint8_t>(BlockDeviceUse::Unknown);

void Require(bool condition, const std::string& problem) {
  if (!condition) throw ProtocolError(problem);
}

// Holds the payload only, kind byte first, so the length Frame adds covers the kind byte: a Hello
// is 1 + 4 magic + 2 version = 7 bytes, framed as 00 00 00 07 followed by those 7.
class Writer {
 public:
  explicit Writer(Kind kind) { bytes_.push_back(static_cast<std::uint8_t>(kind)); }

  void U8(std::uint8_t value) { bytes_.push_back(value); }
  void U16(std::uint16_t value) { Big(value, 2); }
  void U32(std::uint32_t value) { Big(value, 4); }
  void Raw(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  // The length is cut to 16 bits, so callers check the text's limit first; each encoder below that
  // writes text does.
  void Text16(const std::string& text) {
    U16(static_cast<std::uint16_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }

  std::vector<std::uint8_t> Frame() const {
    std::vector<std::uint8_t> frame;
    frame.reserve(kFrameHeaderLength + bytes_.size());
    const auto length = static_cast<std::uint32_t>(bytes_.size());
    // Most significant byte first: a length of 300 gives 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
    frame.insert(frame.end(), bytes_.begin(), bytes_.end());
    return frame;
  }

 private:
  void Big(std::uint32_t value, int count) {
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  }

  std::vector<std::uint8_t> bytes_;
};

// Keeps an offset into a span it does not own, so the payload must outlive the Reader and any span
// Take returns; the decoders copy what they keep.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t U8() { return Take(1)[0]; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Big(2)); }
  std::uint32_t U32() { return Big(4); }
  std::span<const std::uint8_t> Take(std::size_t count) {
    // Written as a subtraction (offset never exceeds the size) so that a huge count taken from the
    // wire cannot overflow the comparison.
    Require(count <= bytes_.size() - offset_, "frame ends inside a field");
    const auto taken = bytes_.subspan(offset_, count);
    offset_ += count;
    return taken;
  }
  // The claimed length is checked before the bytes are taken, so a 300-byte path fails as "device
  // path longer than 255 bytes".
  std::string Text16(std::size_t limit, const char* field) {
    const std::size_t length = U16();
    Require(length <= limit, std::string(field) + " longer than " + std::to_string(limit) + " bytes");
    const auto bytes = Take(length);
    return {bytes.begin(), bytes.end()};
  }
  void End() const { Require(offset_ == bytes_.size(), "extra bytes after the message"); }

 private:
  // Bytes 01 00 give 256.
  std::uint32_t Big(std::size_t count) {
    std::uint32_t value = 0;
    for (const std::uint8_t byte : Take(count)) value = (value << 8) | byte;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

void CheckMagic(Reader& in) {
  const auto magic = in.Take(kMagic.size());
  Require(std::equal(magic.begin(), magic.end(), kMagic.begin()), "not a helper handshake");
}

// Runs on both sides. The last check ties the data to the direction: a data-out request with
// dataLength 512 needs exactly 512 bytes, a data-in request with any dataLength needs none. The
// time-out must not be negative because Encode casts it to 32 bits.
void CheckRequestLimits(const Request& request) {
  Require(!request.path.empty() && request.path.size() <= kMaxPathLength,
          "device path of " + std::to_string(request.path.size()) + " bytes (1 to " +
              std::to_string(kMaxPathLength) + " allowed)");
  Require(!request.cdb.empty() && request.cdb.size() <= kMaxCdbLength,
          "CDB of " + std::to_string(request.cdb.size()) + " bytes (1 to " + std::to_string(kMaxCdbLength) +
              " allowed)");
  Require(request.dataLength <= kMaxDataLength, "data length " + std::to_string(request.dataLength) +
                                                    " over the limit of " + std::to_string(kMaxDataLength));
  Require(request.timeout.count() >= 0 && request.timeout <= kMaxTimeout,
          "time-out of " + std::to_string(request.timeout.count()) + " s");
  const std::size_t outLength = request.direction == DataDirection::Out ? request.dataLength : 0;
  Require(request.dataOut.size() == outLength, "data-out bytes do not match the data length");
}

// Data may be shorter than transferred but not longer: transferred 512 with 200 bytes passes,
// transferred 100 with 200 bytes fails.
void CheckAnswerLimits(const Answer& answer) {
  Require(answer.detail.size() <= kMaxDetailLength, "detail text over " + std::to_string(kMaxDetailLength) + " bytes");
  Require(answer.dataIn.size() <= kMaxDataLength, "answer data over the limit");
  Require(answer.dataIn.size() <= answer.transferred, "answer data longer than the transferred length");
  Require(static_cast<std::uint8_t>(answer.error) <= kLastError, "unknown transport error");
}

// "sdb1" passes; a name with '/', '.', '-' or an upper-case letter fails.
void CheckBlockDeviceName(const std::string& name) {
  Require(!name.empty() && name.size() <= kMaxBlockDeviceNameLength, "block device name of " +
                                                                          std::to_string(name.size()) + " bytes");
  Require(std::all_of(name.begin(), name.end(),
                      [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }),
          "block device name with other characters than a-z and 0-9");
}

std::vector<std::uint8_t> Encode(const ProbeRequest& probe) {
  CheckBlockDeviceName(probe.name);
  Writer out(Kind::Probe);
  out.U32(probe.sequence);
  out.Text16(probe.name);
  return out.Frame();
}

std::vector<std::uint8_t> Encode(const ProbeAnswer& answer) {
  Require(answer.detail.size() <= kMaxDetailLength, "detail text over " + std::to_string(kMaxDetailLength) + " bytes");
  Writer out(Kind::ProbeAnswer);
  out.U32(answer.sequence);
  out.U8(static_cast<std::uint8_t>(answer.use));
  out.Text16(answer.detail);
  return out.Frame();
}

std::vector<std::uint8_t> Encode(const Hello& hello) {
  Writer out(Kind::Hello);
  out.Raw(kMagic);
  out.U16(hello.version);
  return out.Frame();
}

std::vector<std::uint8_t> Encode(const Welcome& welcome) {
  Writer out(Kind::Welcome);
  out.Raw(kMagic);
  out.U16(welcome.version);
  return out.Frame();
}

// The field order here must match DecodeRequest's exactly. The CDB length fits one byte because
// the check allows at most 16.
std::vector<std::uint8_t> Encode(const Request& request) {
  CheckRequestLimits(request);
  Writer out(Kind::Request);
  out.U32(request.sequence);
  out.U8(request.direction == DataDirection::Out ? 1 : 0);
  out.U32(static_cast<std::uint32_t>(request.timeout.count()));
  out.Text16(request.path);
  out.U8(static_cast<std::uint8_t>(request.cdb.size()));
  out.Raw(request.cdb);
  out.U32(request.dataLength);
  out.Raw(request.dataOut);
  return out.Frame();
}

// The data length is written apart from transferred, since the two may differ.
std::vector<std::uint8_t> Encode(const Answer& answer) {
  CheckAnswerLimits(answer);
  Writer out(Kind::Answer);
  out.U32(answer.sequence);
  out.U8(static_cast<std::uint8_t>((answer.opened ? kOpened : 0) | (answer.completed ? kCompleted : 0) |
                                   (answer.refused ? kRefused : 0)));
  out.U8(static_cast<std::uint8_t>(answer.error));
  out.U32(answer.transferred);
  out.Text16(answer.detail);
  out.U32(static_cast<std::uint32_t>(answer.dataIn.size()));
  out.Raw(answer.dataIn);
  return out.Frame();
}

// A data-in request carries no data bytes after its length; any there make DecodePayload's End
// check fail. The final CheckRequestLimits adds what the reads do not check: a non-empty path and
// CDB, and a time-out of at most 3600 s.
Request DecodeRequest(Reader& in) {
  Request request;
  request.sequence = in.U32();
  const std::uint8_t direction = in.U8();
  // 0 is data-in, 1 data-out.
  Require(direction <= 1, "unknown data direction");
  request.direction = direction == 1 ? DataDirection::Out : DataDirection::In;
  request.timeout = std::chrono::seconds(in.U32());
  request.path = in.Text16(kMaxPathLength, "device path");
  const std::size_t cdbLength = in.U8();
  Require(cdbLength <= kMaxCdbLength, "CDB longer than " + std::to_string(kMaxCdbLength) + " bytes");
  const auto cdb = in.Take(cdbLength);
  request.cdb.assign(cdb.begin(), cdb.end());
  request.dataLength = in.U32();
  Require(request.dataLength <= kMaxDataLength, "data length " + std::to_string(request.dataLength) +
                                                    " over the limit of " + std::to_string(kMaxDataLength));
  if (request.direction == DataDirection::Out) {
    const auto data = in.Take(request.dataLength);
    request.dataOut.assign(data.begin(), data.end());
  }
  CheckRequestLimits(request);
  return request;
}

Answer DecodeAnswer(Reader& in) {
  Answer answer;
  answer.sequence = in.U32();
  const std::uint8_t flags = in.U8();
  Require((flags & ~kKnownFlags) == 0, "unknown answer flags");
  answer.opened = (flags & kOpened) != 0;
  answer.completed = (flags & kCompleted) != 0;
  answer.refused = (flags & kRefused) != 0;
  const std::uint8_t error = in.U8();
  Require(error <= kLastError, "unknown transport error");
  answer.error = static_cast<TransportError>(error);
  answer.transferred = in.U32();
  answer.detail = in.Text16(kMaxDetailLength, "detail text");
  const std::uint32_t dataLength = in.U32();
  Require(dataLength <= kMaxDataLength, "answer data over the limit");
  const auto data = in.Take(dataLength);
  answer.dataIn.assign(data.begin(), data.end());
  CheckAnswerLimits(answer);
  return answer;
}

// Text16 already bounds the length; CheckBlockDeviceName adds the non-empty and character rules.
ProbeRequest DecodeProbe(Reader& in) {
  ProbeRequest probe{.sequence = in.U32()};
  probe.name = in.Text16(kMaxBlockDeviceNameLength, "block device name");
  CheckBlockDeviceName(probe.name);
  return probe;
}

// Only the detail's limit is checked; trailing bytes are caught by DecodePayload's End.
ProbeAnswer DecodeProbeAnswer(Reader& in) {
  ProbeAnswer answer{.sequence = in.U32()};
  const std::uint8_t use = in.U8();
  Require(use <= kLastUse, "unknown block device use");
  answer.use = static_cast<BlockDeviceUse>(use);
  answer.detail = in.Text16(kMaxDetailLength, "detail text");
  return answer;
}

}  // namespace

// std::visit picks the Encode overload that matches the message's alternative.
std::vector<std::uint8_t> EncodeFrame(const Message& message) {
  return std::visit([](const auto& value) { return Encode(value); }, message);
}

// An empty payload throws at the first U8. The End check after the switch applies to every kind,
// so a message with trailing bytes is rejected as a whole.
Message DecodePayload(std::span<const std::uint8_t> payload) {
  Reader in(payload);
  const auto kind = static_cast<Kind>(in.U8());
  Message message;
  switch (kind) {
    case Kind::Hello:
      CheckMagic(in);
      // The version is returned as read; nothing here compares it with kProtocolVersion.
      message = Hello{.version = in.U16()};
      break;
    case Kind::Welcome:
      CheckMagic(in);
      message = Welcome{.version = in.U16()};
      break;
    case Kind::Request:
      message = DecodeRequest(in);
      break;
    case Kind::Answer:
      message = DecodeAnswer(in);
      break;
    case Kind::Probe:
      message = DecodeProbe(in);
      break;
    case Kind::ProbeAnswer:
      message = DecodeProbeAnswer(in);
      break;
    default:
      throw ProtocolError("unknown message " + std::to_string(static_cast<unsigned>(kind)));
  }
  in.End();
  return message;
}

void FrameReader::Feed(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

// The length is checked as soon as the header is there, so a bad header throws before its payload
// arrives and goes on throwing, since it stays in the buffer. Only the frame taken is erased: a
// buffer holding 00 00 00 07, seven bytes and two more returns the seven and keeps the two for the
// next call, so callers call again until nothing comes.
std::optional<std::vector<std::uint8_t>> FrameReader::Next() {
  if (buffer_.size() < kFrameHeaderLength) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < kFrameHeaderLength; ++i) length = (length << 8) | buffer_[i];
  Require(length > 0, "empty frame");
  Require(length <= kMaxPayloadLength,
          "frame of " + std::to_string(length) + " bytes over the limit of " + std::to_string(kMaxPayloadLength));
  if (buffer_.size() - kFrameHeaderLength < length) return std::nullopt;
  const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(kFrameHeaderLength);
  const auto end = begin + static_cast<std::ptrdiff_t>(length);
  std::vector<std::uint8_t> payload(begin, end);
  buffer_.erase(buffer_.begin(), end);
  return payload;
}

// Only the buffer matching the direction is set: dataIn is left out for a data-out request.
ScsiRequest AsScsiRequest(const Request& request, std::span<std::uint8_t> dataIn) {
  ScsiRequest scsi{.direction = request.direction, .cdb = request.cdb, .timeout = request.timeout};
  if (request.direction == DataDirection::In) {
    scsi.dataIn = dataIn;
  } else {
    scsi.dataOut = request.dataOut;
  }
  return scsi;
}

}  // namespace qfw::helper
