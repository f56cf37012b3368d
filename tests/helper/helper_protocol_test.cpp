// The helper protocol's frames: what goes in comes out, limits hold on both
// sides, and a stream that is cut, stuffed or garbled is an error, never a
// message.

#include <algorithm>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <variant>
#include <vector>

#include "helper/helper_protocol.h"

namespace qfw::helper {
namespace {

using namespace std::chrono_literals;

std::string TestName(std::string text) {
  // gtest only accepts letters, digits and underscores in parameter names, so "path too long"
  // becomes "path_too_long".
  for (char& c : text) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return text;
}

Request ReadRequest() {
  // A read request: its dataOut stays empty, which the round trip checks.
  return Request{.sequence = 7,
                 .direction = DataDirection::In,
                 .timeout = 20s,
                 .path = "/dev/sg1",
                 .cdb = {0xDF, 0x10, 0x00, 0x20, 0x00, 0, 0, 0, 0x00, 0xC0, 0x00, 0xFA},
                 .dataLength = 8192};
}

Request WriteRequest() {
  // dataLength 4 matches the four bytes of dataOut; the "data shorter than its length" case
  // removes one byte to break that.
  Request request{.sequence = 8,
                  .direction = DataDirection::Out,
                  .timeout = 10s,
                  .path = "/dev/sg12",
                  .cdb = {0xDF, 0x82, 0x00, 0x00, 0x04, 0, 0, 0, 0x00, 0x10, 0x00, 0xFB},
                  .dataLength = 4};
  request.dataOut = {1, 2, 3, 4};
  return request;
}

// The payload of an encoded frame (its length prefix checked).
std::vector<std::uint8_t> PayloadOf(const std::vector<std::uint8_t>& frame) {
  // Partial must be false once the payload is taken, so the frame's length prefix covers exactly
  // its bytes with nothing left over.
  FrameReader reader;
  reader.Feed(frame);
  auto payload = reader.Next();
  EXPECT_TRUE(payload.has_value());
  EXPECT_FALSE(reader.Partial());
  // Returns an empty payload if no frame came out, so the calling test keeps running and reports
  // the failed expectation.
  return payload.value_or(std::vector<std::uint8_t>{});
}

// Encode, strip the frame header through a FrameReader, then decode, so the length prefix is
// checked on every message.
Message RoundTrip(const Message& message) { return DecodePayload(PayloadOf(EncodeFrame(message))); }

TEST(HelperProtocol, MessagesSurviveTheirFrames) {
  const auto request = std::get<Request>(RoundTrip(WriteRequest()));
  EXPECT_EQ(request.sequence, 8u);
  EXPECT_EQ(request.direction, DataDirection::Out);
  EXPECT_EQ(request.timeout, 10s);
  EXPECT_EQ(request.path, "/dev/sg12");
  EXPECT_EQ(request.cdb, WriteRequest().cdb);
  EXPECT_EQ(request.dataLength, 4u);
  EXPECT_EQ(request.dataOut, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  const auto read = std::get<Request>(RoundTrip(ReadRequest()));
  EXPECT_EQ(read.dataLength, 8192u);
  EXPECT_TRUE(read.dataOut.empty());

  const Answer sent{.sequence = 9,
                    .opened = true,
                    .completed = false,
                    .refused = false,
                    .error = TransportError::HostError,
                    .transferred = 3,
                    .detail = "SG_IO: host_status 0x07 (DID_ERROR)",
                    .dataIn = {0xF4, 0xE7, 0x3C}};
  const auto answer = std::get<Answer>(RoundTrip(sent));
  EXPECT_EQ(answer.sequence, 9u);
  EXPECT_TRUE(answer.opened);
  EXPECT_FALSE(answer.completed);
  EXPECT_EQ(answer.error, TransportError::HostError);
  EXPECT_EQ(answer.transferred, 3u);
  EXPECT_EQ(answer.detail, sent.detail);
  EXPECT_EQ(answer.dataIn, sent.dataIn);

  // Every other field of this answer is left at its default, which also has to survive the frame.
  EXPECT_TRUE(std::get<Answer>(RoundTrip(Answer{.refused = true})).refused);
  EXPECT_EQ(std::get<Hello>(RoundTrip(Hello{.version = 3})).version, 3);
  // A default Welcome carries kProtocolVersion.
  EXPECT_EQ(std::get<Welcome>(RoundTrip(Welcome{})).version, kProtocolVersion);
}

TEST(HelperProtocol, FramesArriveWhateverTheStreamsPieces) {
  std::vector<std::uint8_t> stream = EncodeFrame(Hello{});
  const auto second = EncodeFrame(WriteRequest());
  stream.insert(stream.end(), second.begin(), second.end());

  FrameReader reader;
  std::vector<Message> seen;
  for (const std::uint8_t byte : stream) {
    // Feeding one byte at a time checks that the reader holds on to a partly received frame.
    reader.Feed(std::span(&byte, 1));
    while (auto payload = reader.Next()) seen.push_back(DecodePayload(*payload));
  }
  // The inner loop empties every frame completed by each byte, so both messages come out and
  // nothing stays buffered.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Hello>(seen[0]));
  EXPECT_EQ(std::get<Request>(seen[1]).dataOut, WriteRequest().dataOut);
  EXPECT_FALSE(reader.Partial());
}

TEST(HelperProtocol, ATruncatedFrameStaysPartial) {
  auto frame = EncodeFrame(WriteRequest());
  // Without its last byte the frame is incomplete rather than an error: Next gives nothing and
  // Partial reports the bytes held.
  frame.pop_back();
  FrameReader reader;
  reader.Feed(frame);
  EXPECT_FALSE(reader.Next().has_value());
  EXPECT_TRUE(reader.Partial());
}

struct LengthCase {
  const char* name;
  std::vector<std::uint8_t> header;
};

class OversizedOrEmptyFrame : public testing::TestWithParam<LengthCase> {};

// The length is refused before its bytes come: a peer cannot make the other
// side buffer 4 GiB.
TEST_P(OversizedOrEmptyFrame, IsRefusedFromItsLengthAlone) {
  FrameReader reader;
  reader.Feed(GetParam().header);
  EXPECT_THROW(reader.Next(), ProtocolError);
}

INSTANTIATE_TEST_SUITE_P(Frames, OversizedOrEmptyFrame,
                         testing::Values(LengthCase{"empty", {0, 0, 0, 0}},
                                         LengthCase{"one over the largest request", {0x00, 0x01, 0x01, 0x21}},
                                         LengthCase{"4 GiB", {0xFF, 0xFF, 0xFF, 0xFF}}),
                         [](const auto& param_info) { return TestName(param_info.param.name); });

TEST(HelperProtocol, TheLargestRequestFitsItsFrame) {
  Request request = WriteRequest();
  // "/dev/" is five characters, so the path is exactly kMaxPathLength long.
  request.path = "/dev/" + std::string(kMaxPathLength - 5, 'x');
  request.cdb.resize(kMaxCdbLength);
  request.dataLength = kMaxDataLength;
  request.dataOut.assign(kMaxDataLength, 0x5A);
  const auto frame = EncodeFrame(request);
  // The largest valid request fills a frame exactly, so kMaxPayloadLength leaves no room past it.
  EXPECT_EQ(frame.size(), kFrameHeaderLength + kMaxPayloadLength);
  EXPECT_EQ(std::get<Request>(DecodePayload(PayloadOf(frame))).dataOut.size(), kMaxDataLength);
}

struct LimitCase {
  const char* name;
  void (*breakIt)(Request&);
};

class RequestOverALimit : public testing::TestWithParam<LimitCase> {};

TEST_P(RequestOverALimit, IsNeitherEncodedNorDecoded) {
  Request request = WriteRequest();
  // Each case pushes one field past a limit; EncodeFrame must throw rather than produce a frame.
  GetParam().breakIt(request);
  EXPECT_THROW(EncodeFrame(request), ProtocolError);

  // Built by hand, as a hostile peer would: the decoder refuses it too.
  Request fine = WriteRequest();
  auto payload = PayloadOf(EncodeFrame(fine));
  const std::size_t pathAt = 1 + 4 + 1 + 4;  // kind, sequence, direction, time-out
  const std::string name = GetParam().name;
  // The decoder is only checked for the three cases that can be forged by patching a valid
  // payload; the other cases return after the encoder check.
  if (name == "path too long") {
    // The path length is two bytes with the high byte first; writing 0x01 0x00 makes it 256.
    payload[pathAt] = 0x01;  // 256 and up
    payload[pathAt + 1] = 0x00;
  } else if (name == "CDB too long") {
    // The byte right after the path bytes holds the CDB length.
    payload[pathAt + 2 + fine.path.size()] = kMaxCdbLength + 1;
  } else if (name == "data too long") {
    const std::size_t lengthAt = pathAt + 2 + fine.path.size() + 1 + fine.cdb.size();
    // The data length follows the CDB; setting its second byte to 0x01 turns the original 4 into
    // 65,540.
    payload[lengthAt + 1] = 0x01;  // 65,536 + 4
  } else {
    return;
  }
  EXPECT_THROW(DecodePayload(payload), ProtocolError);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RequestOverALimit,
    testing::Values(LimitCase{"path too long", [](Request& r) { r.path.assign(kMaxPathLength + 1, 'x'); }},
                    LimitCase{"path empty", [](Request& r) { r.path.clear(); }},
                    LimitCase{"CDB too long", [](Request& r) { r.cdb.resize(kMaxCdbLength + 1); }},
                    LimitCase{"CDB empty", [](Request& r) { r.cdb.clear(); }},
                    LimitCase{"data too long",
                              [](Request& r) {
                                r.dataLength = kMaxDataLength + 1;
                                // dataOut grows with dataLength, so only the limit is broken and
                                // the length and data still agree.
                                r.dataOut.assign(r.dataLength, 0);
                              }},
                    LimitCase{"data shorter than its length", [](Request& r) { r.dataOut.pop_back(); }},
                    LimitCase{"time-out out of range", [](Request& r) { r.timeout = kMaxTimeout + 1s; }}),
    [](const auto& param_info) { return TestName(param_info.param.name); });

struct GarbleCase {
  const char* name;
  std::vector<std::uint8_t> payload;
};

class GarbledPayload : public testing::TestWithParam<GarbleCase> {};

TEST_P(GarbledPayload, IsAProtocolError) { EXPECT_THROW(DecodePayload(GetParam().payload), ProtocolError); }

std::vector<std::uint8_t> WithExtraByte(std::vector<std::uint8_t> payload) {
  // A trailing byte after a complete request is an error, not something ignored.
  payload.push_back(0);
  return payload;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> payload, std::size_t count) {
  // The min keeps a count larger than the payload from moving the iterator before begin.
  payload.erase(payload.end() - static_cast<std::ptrdiff_t>(std::min(count, payload.size())), payload.end());
  return payload;
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, GarbledPayload,
    testing::Values(GarbleCase{"unknown kind", {0x09, 0, 0}},
                    GarbleCase{"not our magic", {0x01, 'Q', 'F', 'W', 'X', 0, 1}},
                    GarbleCase{"hello cut short", Cut(PayloadOf(EncodeFrame(Hello{})), 1)},
                    GarbleCase{"request with an extra byte", WithExtraByte(PayloadOf(EncodeFrame(WriteRequest())))},
                    GarbleCase{"request cut inside its data", Cut(PayloadOf(EncodeFrame(WriteRequest())), 2)},
                    GarbleCase{"answer cut short", Cut(PayloadOf(EncodeFrame(Answer{.dataIn = {}})), 1)},
                    GarbleCase{"answer with more data than transferred",
                               [] {
                                 auto payload = PayloadOf(EncodeFrame(Answer{.transferred = 1, .dataIn = {7}}));
                                 // The transferred count starts at offset 7; clearing its last
                                 // byte turns 1 into 0 while dataIn still holds one byte.
                                 payload[7 + 3] = 0;  // transferred 0
                                 return payload;
                               }()}),
    [](const auto& param_info) { return TestName(param_info.param.name); });

}  // namespace
}  // namespace qfw::helper
