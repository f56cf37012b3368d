// The helper sends a command that reads, changes or resets a bridge only to
// a node it has itself seen answer as a bridge this program updates, and
// logs every change it makes: the reproductions of what a program (or
// anyone who can start the helper) could do before, on an emulated machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulator/emulated_bus.h"
#include "emulator/emulated_discovery.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/scenario.h"
#include "helper/helper_session.h"
#include "tests/support/fake_host.h"

namespace qfw::helper {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMachine = R"({
  "devices": [
    {"path": "/dev/sg1", "class": "disk", "preset": "QRS642", "usbSerial": "QR0001",
     "flash": {"contents": {"fill": "5A"}}},
    {"path": "/dev/sg4", "class": "disk", "preset": "usb-stick"}
  ]
})";

// The command blocks are sent exactly as listed; the tests only use them as opaque commands and
// check where each one ends up.
const std::vector<std::uint8_t> kInquiry{0x12, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kModeEnter{0xFF, 0x04, 0x51, 0x52, 0x55, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kChipErase{0xFF, 0x04, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kReset{0xFF, 0x04, 0x26, 0x51, 0x52, 0, 0, 0, 0, 0, 0, 0};
// CmdWriteFlashBlock of 64 KiB at 0.
const std::vector<std::uint8_t> kBlockWrite{0xDF, 0x82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB};

// Keeps each Write call as its own line, so tests can count what the session logged and search it
// in order.
class RecordingLog final : public DebugOutput {
 public:
  void Write(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// Builds a read request with sequence 1 and a 20 s time-out that expects length bytes back;
// nothing is sent out.
Request In(const std::string& path, std::vector<std::uint8_t> cdb, std::uint32_t length) {
  return Request{.sequence = 1, .direction = DataDirection::In, .timeout = 20s, .path = path,
                 .cdb = std::move(cdb), .dataLength = length};
}

// The outgoing data is length bytes of 0xFF, so dataOut always matches dataLength; with the
// default of 0 the command carries no data at all.
Request Out(const std::string& path, std::vector<std::uint8_t> cdb, std::uint32_t length = 0) {
  return Request{.sequence = 2, .direction = DataDirection::Out, .timeout = 10s, .path = path,
                 .cdb = std::move(cdb), .dataLength = length, .dataOut = std::vector<std::uint8_t>(length, 0xFF)};
}

class HelperIdentificationTest : public testing::Test {
 protected:
  // Members are built before this body runs, so the session already exists when the scenario's two
  // devices are installed on the bus.
  HelperIdentificationTest() { emu::Install(emu::ParseScenario(kMachine, {}), bus_); }

  Answer Ask(const Request& request) { return session_.Serve(request); }
  // Dereferences the lookup without a check, so path must be one of the nodes in kMachine.
  const emu::EmulatedBridge& Device(const std::string& path) { return *bus_.Find(path); }
  // A substring match against every recorded line, so a test can look for part of a message
  // without its exact wording.
  bool Logged(std::string_view text) const {
    return std::ranges::any_of(log_.lines, [text](const std::string& line) { return line.find(text) != line.npos; });
  }

  // Members are built in declaration order: the bus needs the clock, and discovery and the driver
  // need the bus. Moving a line would hand a reference to a member that is not built yet.
  test::ManualClock clock_;
  emu::EmulatedBus bus_{clock_};
  emu::EmulatedDiscovery discovery_{bus_};
  emu::EmulatedPassThrough driver_{bus_};
  RecordingLog log_;
  // The last argument lets the session ask discovery where a path is attached; the
  // identified-bridge test expects that attachment in every change line.
  HelperSession session_{driver_, discovery_, log_, {},
                         [this](const std::string& path) { return discovery_.AttachmentOf(path); }};
};

// A refusal must come from the helper itself: nothing was opened, and the detail gives both the
// refusal and its reason.
void ExpectRefusedAsUnidentified(const Answer& answer) {
  EXPECT_TRUE(answer.refused);
  EXPECT_FALSE(answer.opened);
  EXPECT_NE(answer.detail.find("refused by the helper"), std::string::npos) << answer.detail;
  EXPECT_NE(answer.detail.find("not identified as a bridge this program updates"), std::string::npos) << answer.detail;
}

TEST_F(HelperIdentificationTest, APlainUsbStickGetsNoVendorWrites) {
  EXPECT_TRUE(Ask(In("/dev/sg4", kInquiry, 40)).completed);
  // The stick answered the identification request but is not a bridge this program updates, so
  // each of the three writes is refused.
  for (int i = 0; i < 3; ++i) ExpectRefusedAsUnidentified(Ask(Out("/dev/sg4", kBlockWrite, 65536)));
  // The device log holds only the identification command, which shows the refused writes never
  // reached the node.
  ASSERT_EQ(Device("/dev/sg4").Log().size(), 1u);
  EXPECT_EQ(Device("/dev/sg4").Log()[0].cdb[0], 0x12);
  EXPECT_TRUE(Logged("CmdWriteFlashBlock for /dev/sg4: not identified"));
}

TEST_F(HelperIdentificationTest, AnEraseWithoutIdentificationIsRefused) {
  const std::vector<std::uint8_t> before(Device("/dev/sg1").Flash().Contents().begin(),
                                         Device("/dev/sg1").Flash().Contents().end());
  // No identification request was sent first, so even the mode entry is refused.
  ExpectRefusedAsUnidentified(Ask(Out("/dev/sg1", kModeEnter)));
  ExpectRefusedAsUnidentified(Ask(Out("/dev/sg1", kChipErase)));
  ExpectRefusedAsUnidentified(Ask(In("/dev/sg1", kReset, 0)));
  // An empty device log and an unchanged flash snapshot together show that none of the three
  // commands touched the bridge.
  EXPECT_TRUE(Device("/dev/sg1").Log().empty());
  EXPECT_TRUE(std::ranges::equal(Device("/dev/sg1").Flash().Contents(), before));
}

TEST_F(HelperIdentificationTest, AnIdentifiedBridgeIsServedAndEveryChangeLogged) {
  EXPECT_TRUE(Ask(In("/dev/sg1", kInquiry, 40)).completed);
  EXPECT_TRUE(log_.lines.empty()) << "identification is not a change";
  EXPECT_TRUE(Ask(Out("/dev/sg1", kModeEnter)).completed);
  EXPECT_TRUE(Ask(Out("/dev/sg1", kChipErase)).completed);
  // Exactly two lines: the identification left none, and each of the two changes left one.
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_NE(log_.lines[0].find("CmdModeEnter"), std::string::npos) << log_.lines[0];
  EXPECT_NE(log_.lines[1].find("CmdFlashChipErase"), std::string::npos) << log_.lines[1];
  // Each change line names the node, the bridge's serial from kMachine and where it is attached.
  for (const std::string& line : log_.lines) {
    EXPECT_NE(line.find("/dev/sg1"), std::string::npos) << line;
    EXPECT_NE(line.find("serial QR0001"), std::string::npos) << line;
    EXPECT_NE(line.find("USB port"), std::string::npos) << line;
  }
}

TEST_F(HelperIdentificationTest, AResetBridgeIsIdentifiedAgainBeforeItIsChanged) {
  EXPECT_TRUE(Ask(In("/dev/sg1", kInquiry, 40)).completed);
  // The answer is not checked; only the log line and what follows matter.
  Ask(In("/dev/sg1", kReset, 0));
  EXPECT_TRUE(Logged("CmdDeviceReset"));
  clock_.Advance(10s);  // the bridge attaches again
  // The reset drops the earlier identification, so the first change after reattaching is refused
  // until the node answers again.
  ExpectRefusedAsUnidentified(Ask(Out("/dev/sg1", kModeEnter)));
  EXPECT_TRUE(Ask(In("/dev/sg1", kInquiry, 40)).completed);
  EXPECT_TRUE(Ask(Out("/dev/sg1", kModeEnter)).completed);
}

// Unplugged and plugged in again between two requests, at the same port
// and with the same serial: another device may stand there now.
TEST_F(HelperIdentificationTest, ANodeThatLeftAndCameBackIsIdentifiedAgain) {
  EXPECT_TRUE(Ask(In("/dev/sg1", kInquiry, 40)).completed);
  // Unplugging and plugging the node again drops its identification, even though the path and
  // serial are unchanged.
  bus_.Unplug("/dev/sg1");
  bus_.Plug("/dev/sg1");
  ExpectRefusedAsUnidentified(Ask(Out("/dev/sg1", kModeEnter)));
  EXPECT_TRUE(Ask(In("/dev/sg1", kInquiry, 40)).completed);
  EXPECT_TRUE(Ask(Out("/dev/sg1", kModeEnter)).completed);
}

}  // namespace
}  // namespace qfw::helper
