// The helper's side against the platform's own seams: a sysfs tree built
// like the kernel's and the SG_IO system calls faked, so what reaches a
// device (or does not) is seen call by call.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <variant>
#include <vector>

#include "helper/helper_session.h"
#include "platform/sg_pass_through.h"
#include "platform/sysfs_discovery.h"
#include "tests/support/fake_sg_system_calls.h"
#include "tests/support/sysfs_tree.h"

namespace qfw::helper {
namespace {

using namespace std::chrono_literals;

// Every CDB here is twelve bytes long. The tests send them as requests in either direction and
// compare them by value with what the fake SG_IO layer received.
const std::vector<std::uint8_t> kChipInfo{0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kInquiry{0x12, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kBlockWrite{0xDF, 0x82, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0xFB};
const std::vector<std::uint8_t> kModeEnter{0xFF, 0x04, 0x51, 0x52, 0x55, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kRead10{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
const std::vector<std::uint8_t> kWrite10{0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

// Reports every name it is asked about as Claimed and records it. A probe answer of Unknown
// therefore comes from the session refusing the name before it asks the claims, and `probed` shows
// which names got that far.
class RecordingClaims final : public BlockDeviceClaims {
 public:
  BlockDeviceProbe Probe(const std::string& name) override {
    probed.push_back(name);
    return {.use = BlockDeviceUse::Claimed};
  }
  std::vector<std::string> probed;
};

// Keeps each debug line separately, so tests can count them: a served request logs nothing and
// each refusal logs exactly one line.
class RecordingLog final : public DebugOutput {
 public:
  void Write(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// Sequence 1 with a 20 s timeout. The first test finds that timeout in the SG_IO header as 20000
// milliseconds.
Request InRequest(std::string path, std::vector<std::uint8_t> cdb, std::uint32_t length) {
  return Request{.sequence = 1, .direction = DataDirection::In, .timeout = 20s, .path = std::move(path),
                 .cdb = std::move(cdb), .dataLength = length};
}

// The data length is taken from the data itself, so the two always agree. Empty data gives a
// zero-length transfer, as the mode-enter requests use.
Request OutRequest(std::string path, std::vector<std::uint8_t> cdb, std::vector<std::uint8_t> data) {
  return Request{.sequence = 2, .direction = DataDirection::Out, .timeout = 10s, .path = std::move(path),
                 .cdb = std::move(cdb), .dataLength = static_cast<std::uint32_t>(data.size()),
                 .dataOut = std::move(data)};
}

// HelperSession::Handle takes a bare payload, so the frame header that EncodeFrame puts in front
// is cut off. The stream tests further down pass whole frames instead.
std::vector<std::uint8_t> Payload(const Message& message) {
  const auto frame = EncodeFrame(message);
  return {frame.begin() + kFrameHeaderLength, frame.end()};
}

// Reply.frame holds a complete frame, header included, ready to be written to a stream. Decoding
// skips the same header length that Payload cuts.
Message Sent(const HelperSession::Reply& reply) {
  return DecodePayload(std::span(reply.frame).subspan(kFrameHeaderLength));
}

// A bridge on sg1 behind usb-storage, a SATA disk on sg2.
class HelperSessionTest : public testing::Test {
 protected:
  HelperSessionTest() {
    tree_.Add({.sg = 1, .type = test::sysfs::kDisk, .usbDriver = "usb-storage"});
    tree_.Add({.sg = 2, .type = test::sysfs::kDisk, .usbDriver = std::nullopt, .host = 1});
    // The fake device fills byte i of each transfer with 0xA0+i and reports 4 bytes untransferred
    // whenever the transfer is longer than 4. A 16-byte read therefore moves 12 bytes, 0xA0
    // through 0xAB. An INQUIRY (first CDB byte 0x12) of at least 40 bytes also gets inquiryCode_
    // at bytes 36-39 and no residue. That code is what the later tests vary to decide whether the
    // node is taken for a bridge.
    calls_.answer = [this](sg_io_hdr_t& header) {
      auto* bytes = static_cast<std::uint8_t*>(header.dxferp);
      for (unsigned i = 0; i < header.dxfer_len; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
      header.resid = header.dxfer_len > 4 ? 4 : 0;
      if (header.cmdp[0] == 0x12 && header.dxfer_len >= 40) {
        std::copy(inquiryCode_.begin(), inquiryCode_.end(), bytes + 36);
        header.resid = 0;
      }
    };
  }

  // Hello must come before anything else. A request sent before it throws ProtocolError, as
  // OutOfTurnMessagesBreakTheProtocol shows.
  void Greet() { ASSERT_TRUE(session_.Handle(Payload(Hello{})).goOn); }
  // The node answers INQUIRY as the bridge it is.
  void Identify() {
    // The fake's records are cleared after the identifying INQUIRY, so a test's counts of opens,
    // flags, ioctls and closes cover only what it sends itself.
    Greet();
    ASSERT_TRUE(Ask(InRequest("/dev/sg1", kInquiry, 40)).completed);
    calls_.ioctls.clear();
    calls_.openPaths.clear();
    calls_.openFlags.clear();
    calls_.closed.clear();
  }
  // If the reply is not an Answer, std::get throws and the test fails at that point.
  Answer Ask(const Request& request) { return std::get<Answer>(Sent(session_.Handle(Payload(request)))); }

  test::SysfsTree tree_;
  SysfsDiscovery discovery_{tree_.Root(), "/dev"};
  test::FakeSgSystemCalls calls_;
  SgPassThrough driver_{calls_};
  RecordingLog log_;
  RecordingClaims claims_;
  std::string inquiryCode_ = "q642";  // INQUIRY bytes 36-39
  // Declared after every member it refers to, so the driver, discovery, log and claims already
  // exist when the session is built. devicesOf lets the session look up the block devices that
  // sysfs lists under a node.
  HelperSession session_{
      driver_, discovery_, log_,
      {.claims = &claims_, .devicesOf = [this](const std::string& path) { return discovery_.BlockDevicesOf(path); }}};
};

TEST_F(HelperSessionTest, GreetsAClientOfItsVersionAndServesIt) {
  const auto reply = session_.Handle(Payload(Hello{}));
  EXPECT_TRUE(reply.goOn);
  EXPECT_EQ(std::get<Welcome>(Sent(reply)).version, kProtocolVersion);

  const Answer answer = Ask(InRequest("/dev/sg1", kChipInfo, 16));
  EXPECT_TRUE(answer.opened);
  EXPECT_TRUE(answer.completed);
  EXPECT_FALSE(answer.refused);
  EXPECT_EQ(answer.sequence, 1u);
  // 16 bytes were asked for and the fake left 4 untransferred, so 12 bytes were transferred.
  EXPECT_EQ(answer.transferred, 12u);
  // The bytes the device moved, not the rest of the helper's buffer.
  ASSERT_EQ(answer.dataIn.size(), 12u);
  EXPECT_EQ(answer.dataIn.front(), 0xA0);
  EXPECT_EQ(answer.dataIn.back(), 0xAB);
  // Exactly one system call reached the device: the Hello itself touches no device.
  ASSERT_EQ(calls_.ioctls.size(), 1u);
  EXPECT_EQ(calls_.ioctls[0].cdb, kChipInfo);
  EXPECT_EQ(calls_.ioctls[0].timeout, 20000u);
  EXPECT_EQ(calls_.openPaths, std::vector<std::string>{"/dev/sg1"});
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(HelperSessionTest, DataOutOpensTheNodeExclusively) {
  Identify();
  const Answer answer = Ask(OutRequest("/dev/sg1", kModeEnter, {}));
  EXPECT_TRUE(answer.completed);
  ASSERT_EQ(calls_.openFlags.size(), 1u);
  // A data-out request opens the node with O_EXCL. The single close shows the node is not held
  // open after the request is done.
  EXPECT_EQ(calls_.openFlags[0] & O_EXCL, O_EXCL);
  EXPECT_EQ(calls_.closed.size(), 1u);
}

TEST_F(HelperSessionTest, TheDevicesFailureReachesTheClient) {
  Identify();
  // With EBUSY from open, the answer is neither opened nor refused. The client can thus tell a
  // device failure from the helper's own refusal, and the detail text names the node.
  calls_.openError = EBUSY;
  const Answer answer = Ask(OutRequest("/dev/sg1", kModeEnter, {}));
  EXPECT_FALSE(answer.opened);
  EXPECT_FALSE(answer.completed);
  EXPECT_FALSE(answer.refused);
  EXPECT_EQ(answer.error, TransportError::Busy);
  EXPECT_NE(answer.detail.find("/dev/sg1"), std::string::npos);
}

TEST_F(HelperSessionTest, AClientOfAnotherVersionIsToldAndLeft) {
  // On a version mismatch the helper still answers with a Welcome carrying its own version, so the
  // client can report the mismatch. goOn is false, and exactly one log line mentions the version.
  const auto reply = session_.Handle(Payload(Hello{.version = kProtocolVersion + 1}));
  EXPECT_FALSE(reply.goOn);
  EXPECT_EQ(std::get<Welcome>(Sent(reply)).version, kProtocolVersion);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines[0].find("version"), std::string::npos);
}

TEST_F(HelperSessionTest, OutOfTurnMessagesBreakTheProtocol) {
  // A request before Hello throws. After Hello, a second Hello and the messages that only flow
  // from helper to client throw too. None of these cases opens a device.
  EXPECT_THROW(session_.Handle(Payload(InRequest("/dev/sg1", kChipInfo, 16))), ProtocolError);
  Greet();
  EXPECT_THROW(session_.Handle(Payload(Hello{})), ProtocolError);
  EXPECT_THROW(session_.Handle(Payload(Welcome{})), ProtocolError);
  EXPECT_THROW(session_.Handle(Payload(Answer{})), ProtocolError);
  EXPECT_TRUE(calls_.openPaths.empty());
}

struct RefusalCase {
  const char* name;
  Request request;
  TransportError error;
};

// gtest prints a parameter with this function, so a failing case is shown by its description
// rather than by its bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class HelperRefusal : public HelperSessionTest, public testing::WithParamInterface<RefusalCase> {};

// Only Greet, no Identify. A refusal must leave the device untouched (no open, no ioctl) and say
// "nothing was sent" both to the client and in its single log line, which also names the path.
TEST_P(HelperRefusal, NeverReachesTheDeviceAndIsLogged) {
  Greet();
  const RefusalCase& c = GetParam();
  const Answer answer = Ask(c.request);
  EXPECT_TRUE(answer.refused);
  EXPECT_FALSE(answer.opened);
  EXPECT_FALSE(answer.completed);
  EXPECT_EQ(answer.error, c.error);
  EXPECT_TRUE(answer.dataIn.empty());
  EXPECT_NE(answer.detail.find("nothing was sent"), std::string::npos) << answer.detail;
  EXPECT_TRUE(calls_.openPaths.empty());
  EXPECT_TRUE(calls_.ioctls.empty());
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines[0].find(c.request.path), std::string::npos) << log_.lines[0];
  EXPECT_NE(log_.lines[0].find("nothing was sent"), std::string::npos) << log_.lines[0];
}

// Plain reads and writes to the bridge's disk are InvalidRequest. Anything aimed at the SATA disk,
// at a missing node, at the node spelled with a doubled slash, or at a path outside /dev is
// NoDevice, so only the exact spelling of the path is served.
INSTANTIATE_TEST_SUITE_P(
    Requests, HelperRefusal,
    testing::Values(
        RefusalCase{"READ(10) of the bridge's disk", InRequest("/dev/sg1", kRead10, 512),
                    TransportError::InvalidRequest},
        RefusalCase{"WRITE(10) of the bridge's disk", OutRequest("/dev/sg1", kWrite10, std::vector<std::uint8_t>(512)),
                    TransportError::InvalidRequest},
        RefusalCase{"a vendor command to a SATA disk", InRequest("/dev/sg2", kChipInfo, 16), TransportError::NoDevice},
        RefusalCase{"a node that is not there", InRequest("/dev/sg7", kChipInfo, 16), TransportError::NoDevice},
        RefusalCase{"another spelling of the node", InRequest("/dev//sg1", kChipInfo, 16), TransportError::NoDevice},
        RefusalCase{"a file outside /dev", InRequest("/tmp/sg1", kChipInfo, 16), TransportError::NoDevice}));

// A usb-storage disk of another maker: it answers INQUIRY, and the helper
// sends it nothing else that the bridge's firmware would take as a change.
TEST_F(HelperSessionTest, ANodeThatIsNoBridgeGetsNoChanges) {
  // An identity code other than the bridge's. The INQUIRY still completes, but the node is not
  // marked as a bridge.
  inquiryCode_ = "SD01";
  Greet();
  EXPECT_TRUE(Ask(InRequest("/dev/sg1", kInquiry, 40)).completed);
  for (const auto& cdb : {kModeEnter, kBlockWrite}) {
    // The block write carries 8192 bytes of data and the mode enter none. Both are refused, and
    // the final counts show that only the INQUIRY reached the device.
    const Answer answer = Ask(OutRequest("/dev/sg1", cdb, cdb == kBlockWrite ? std::vector<std::uint8_t>(8192) : std::vector<std::uint8_t>{}));
    EXPECT_TRUE(answer.refused);
    EXPECT_NE(answer.detail.find("not identified as a bridge this program updates"), std::string::npos)
        << answer.detail;
  }
  EXPECT_EQ(calls_.ioctls.size(), 1u);
  EXPECT_EQ(calls_.openFlags.size(), 1u) << "the node was opened for the INQUIRY alone";
}

// The bridge's port or serial changed since it answered: another device
// may sit at that node now.
TEST_F(HelperSessionTest, ABridgeThatMovedIsIdentifiedAgain) {
  Identify();
  // Rebuilding sg1 on host 3 with another serial makes the earlier identification stale. The next
  // change is refused without any ioctl until a fresh INQUIRY identifies the node again. The
  // newest log line then names the new serial.
  tree_.Remove(1);
  tree_.Add({.sg = 1, .type = test::sysfs::kDisk, .usbDriver = "usb-storage", .host = 3, .serial = "OTHER"});
  EXPECT_TRUE(Ask(OutRequest("/dev/sg1", kModeEnter, {})).refused);
  EXPECT_TRUE(calls_.ioctls.empty());
  ASSERT_TRUE(Ask(InRequest("/dev/sg1", kInquiry, 40)).completed);
  EXPECT_TRUE(Ask(OutRequest("/dev/sg1", kModeEnter, {})).completed);
  ASSERT_FALSE(log_.lines.empty());
  EXPECT_NE(log_.lines.back().find("serial OTHER"), std::string::npos) << log_.lines.back();
}

TEST_F(HelperSessionTest, ANodeThatLeavesBetweenTwoRequestsIsNoLongerServed) {
  Greet();
  // Without an identification, a vendor read to the usb-storage node is still served. Once the
  // node leaves sysfs, the next request is refused as NoDevice and the node is not opened again,
  // so openPaths still has one entry.
  EXPECT_TRUE(Ask(InRequest("/dev/sg1", kChipInfo, 16)).completed);
  tree_.Remove(1);
  const Answer answer = Ask(InRequest("/dev/sg1", kChipInfo, 16));
  EXPECT_TRUE(answer.refused);
  EXPECT_EQ(answer.error, TransportError::NoDevice);
  EXPECT_EQ(calls_.openPaths.size(), 1u);
}

// The check before a write: the helper opens a bridge's disk and its
// partitions exclusively for the user, and no other block device.
TEST_F(HelperSessionTest, ProbesTheBlockDevicesOfABridgeAlone) {
  // sdb and its partitions sit under the bridge on sg1; sda sits under the SATA disk on sg2.
  tree_.AddDisk(1, "sdb", {"sdb1", "sdb2"});
  tree_.AddDisk(2, "sda", {"sda1"});
  Greet();
  const auto probe = [this](const std::string& name) {
    return std::get<ProbeAnswer>(Sent(session_.Handle(Payload(ProbeRequest{.sequence = 5, .name = name}))));
  };
  for (const std::string name : {"sdb", "sdb2"}) {
    const ProbeAnswer answer = probe(name);
    EXPECT_EQ(answer.sequence, 5u);
    EXPECT_EQ(answer.use, BlockDeviceUse::Claimed) << name;
  }
  // sda and sda1 belong to a non-bridge, and sdc does not exist. Each is answered Unknown with
  // "refused" in the detail, without reaching the claims, and each adds one log line: three in
  // all.
  for (const std::string name : {"sda", "sda1", "sdc"}) {
    const ProbeAnswer answer = probe(name);
    EXPECT_EQ(answer.use, BlockDeviceUse::Unknown) << name;
    EXPECT_NE(answer.detail.find("refused"), std::string::npos) << answer.detail;
  }
  EXPECT_EQ(claims_.probed, (std::vector<std::string>{"sdb", "sdb2"}));
  EXPECT_EQ(log_.lines.size(), 3u);
  // A name that would climb out of /dev never gets that far.
  EXPECT_THROW(EncodeFrame(ProbeRequest{.name = "../sda"}), ProtocolError);
  auto payload = Payload(ProbeRequest{.name = "sdbx"});
  payload.back() = '/';
  EXPECT_THROW(session_.Handle(payload), ProtocolError);
}

// The whole conversation over a byte stream.
class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> input) : input_(std::move(input)) {}
  // Hands out at most 5 bytes per call, so every frame arrives split across several reads and the
  // reader must join them. It returns 0 once the input is used up, which ServeStream takes as the
  // client closing.
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min<std::size_t>({buffer.size(), input_.size() - offset_, 5});
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(offset_), count, buffer.begin());
    offset_ += count;
    return count;
  }
  bool Write(std::span<const std::uint8_t> bytes) override {
    output.insert(output.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<std::uint8_t> output;

 private:
  std::vector<std::uint8_t> input_;
  std::size_t offset_ = 0;
};

std::vector<std::uint8_t> Concatenated(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Decodes every complete frame in the output. Bytes of an unfinished last frame stay in the reader
// and are not returned.
std::vector<Message> Messages(const std::vector<std::uint8_t>& stream) {
  FrameReader reader;
  reader.Feed(stream);
  std::vector<Message> messages;
  while (auto payload = reader.Next()) messages.push_back(DecodePayload(*payload));
  return messages;
}

TEST_F(HelperSessionTest, ServesAStreamUntilTheClientClosesIt) {
  // The refused READ(10) does not end the conversation. Three replies come back, yet only the
  // chip-info request reached the device.
  MemoryStream stream(Concatenated({EncodeFrame(Hello{}), EncodeFrame(InRequest("/dev/sg1", kChipInfo, 16)),
                                    EncodeFrame(InRequest("/dev/sg1", kRead10, 512))}));
  EXPECT_EQ(ServeStream(session_, stream, log_), 0);
  const auto sent = Messages(stream.output);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Welcome>(sent[0]));
  EXPECT_TRUE(std::get<Answer>(sent[1]).completed);
  EXPECT_TRUE(std::get<Answer>(sent[2]).refused);
  EXPECT_EQ(calls_.ioctls.size(), 1u);
}

TEST_F(HelperSessionTest, ATruncatedRequestEndsTheStreamUnsent) {
  auto request = EncodeFrame(OutRequest("/dev/sg1", kModeEnter, {}));
  // Dropping the last byte leaves the request unfinished when the input ends. ServeStream returns
  // 1, nothing is opened, and the log says the input ended inside a frame.
  request.pop_back();
  MemoryStream stream(Concatenated({EncodeFrame(Hello{}), request}));
  EXPECT_EQ(ServeStream(session_, stream, log_), 1);
  EXPECT_TRUE(calls_.openPaths.empty());
  ASSERT_FALSE(log_.lines.empty());
  EXPECT_NE(log_.lines.back().find("inside a frame"), std::string::npos) << log_.lines.back();
}

TEST_F(HelperSessionTest, AnOversizedFrameEndsTheStream) {
  // Five bytes that begin an oversized frame follow the greeting. The stream ends with 1, only the
  // Welcome is written, and no device is opened.
  MemoryStream stream(Concatenated({EncodeFrame(Hello{}), {0x7F, 0xFF, 0xFF, 0xFF, 0x03}}));
  EXPECT_EQ(ServeStream(session_, stream, log_), 1);
  EXPECT_EQ(Messages(stream.output).size(), 1u);
  EXPECT_TRUE(calls_.openPaths.empty());
}

}  // namespace
}  // namespace qfw::helper
