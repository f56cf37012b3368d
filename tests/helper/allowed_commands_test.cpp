// The helper's list of commands: every command the program builds passes,
// and the commands that would let root touch the disk or anything else do
// not.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "device/bytes.h"
#include "device/commands.h"
#include "device/transport.h"
#include "helper/allowed_commands.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw::helper {
namespace {

const std::string kPath = "/dev/sg3";

// One call of every command builder, with the arguments its callers use.
std::vector<std::function<void(Transport&)>> EveryCommand() {
  static std::array<std::uint8_t, 65536> buffer{};
  static std::array<std::uint8_t, 3> id3{};
  static std::array<std::uint8_t, 4> kind{};
  static std::array<std::uint8_t, 2> identify{};
  static std::uint8_t status = 0;
  const auto first = [](std::size_t n) { return std::span(buffer).first(n); };
  return {
      [](Transport& t) { (void)CmdRomStatus(t, kPath); },
      [](Transport& t) { CmdRomExecute(t, kPath); },
      [&](Transport& t) { CmdRomProgram(t, kPath, first(64), 1); },
      [&](Transport& t) { CmdRomRead(t, kPath, 0x12345, first(512)); },
      [](Transport& t) { CmdRomLoadSequence(t, kPath, 0); },
      [](Transport& t) { CmdSwitchInternalRom(t, kPath); },
      [&](Transport& t) { CmdFlashRead(t, kPath, 0x1000, first(256)); },
      [&](Transport& t) { CmdFlashWrite(t, kPath, 0xC000, first(256)); },
      [](Transport& t) { CmdFlashStatus(t, kPath, status); },
      [](Transport& t) { CmdFlashChipErase(t, kPath); },
      [](Transport& t) { CmdFlashSectorErase(t, kPath, 0x1000); },
      [](Transport& t) { CmdSpiReadId3(t, kPath, id3, 0x9F, true); },
      [](Transport& t) { CmdSpiCommand(t, kPath, 0x9F); },
      [&](Transport& t) { CmdSpiResponse(t, kPath, first(3)); },
      [](Transport& t) { CmdReadFlashKind(t, kPath, kind); },
      [](Transport& t) { CmdPrepareFlash(t, kPath); },
      [](Transport& t) { CmdDeviceReset(t, kPath); },
      [&](Transport& t) { CmdReadChipCode(t, kPath, first(40)); },
      [](Transport& t) { CmdModeEnter(t, kPath); },
      [](Transport& t) { CmdModeLeave(t, kPath); },
      [](Transport& t) { CmdReadIdentify(t, kPath, identify); },
      [&](Transport& t) { CmdReadMemory(t, kPath, first(4), 0xFDB0); },
      [&](Transport& t) { CmdReadFlashBlock(t, kPath, 0xC000, first(8192)); },
      [&](Transport& t) { CmdReadFlashBlock(t, kPath, 0, first(65536)); },
      [&](Transport& t) { CmdWriteFlashBlock(t, kPath, 0x4000, first(8192), 0x82); },
      [&](Transport& t) { CmdReadChipInfo(t, kPath, first(16)); },
      [&](Transport& t) { Inquiry(t, kPath, first(40)); },
  };
}

TEST(AllowedCommands, EveryCommandTheProgramBuildsPasses) {
  test::ScriptedPassThrough recorder;
  Transport transport(recorder);
  for (const auto& send : EveryCommand()) send(transport);
  ASSERT_EQ(recorder.Requests().size(), EveryCommand().size());
  for (const auto& request : recorder.Requests()) {
    EXPECT_EQ(CommandRefusal(request.cdb, request.direction, request.length), std::nullopt)
        << HexBytes(request.cdb);
  }
}

struct RefusedCase {
  const char* name;
  std::vector<std::uint8_t> cdb;
  DataDirection direction;
  std::size_t length;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedCommand : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommand, IsRefusedWithItsBytesNamed) {
  const RefusedCase& c = GetParam();
  const auto refusal = CommandRefusal(c.cdb, c.direction, c.length);
  ASSERT_TRUE(refusal.has_value());
  if (c.cdb.size() == 12) {
    EXPECT_NE(refusal->find(HexBytes(c.cdb)), std::string::npos) << *refusal;
  }
}

constexpr auto kIn = DataDirection::In;
constexpr auto kOut = DataDirection::Out;

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedCommand,
    testing::Values(
        RefusedCase{"READ(10) of the disk", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, kIn, 512},
        RefusedCase{"WRITE(10) of the disk", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, kOut, 512},
        RefusedCase{"READ(12)", {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, kIn, 512},
        RefusedCase{"WRITE(12)", {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, kOut, 512},
        RefusedCase{"WRITE(16), 16 bytes", {0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, kOut, 512},
        RefusedCase{"WRITE(6), 6 bytes", {0x0A, 0, 0, 0, 1, 0}, kOut, 512},
        RefusedCase{"UNMAP", {0x42, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0}, kOut, 24},
        RefusedCase{"SECURITY PROTOCOL OUT", {0xB5, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, kOut, 512},
        RefusedCase{"INQUIRY as data-out", {0x12, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0}, kOut, 40},
        RefusedCase{"another FF group", {0xFF, 0x05, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kIn, 16},
        RefusedCase{"an FF 04 sub-command the program never sends", {0xFF, 0x04, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kOut, 0},
        RefusedCase{"a DF function the program never sends", {0xDF, 0x10, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x00}, kIn, 2},
        RefusedCase{"E0 without the chip-information bytes", {0xE0, 0xF4, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kIn, 16},
        RefusedCase{"a block write over 64 KiB", {0xDF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB}, kOut, 65537},
        RefusedCase{"a bridge command in 16 bytes", {0xFF, 0x04, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kIn, 16}));

}  // namespace
}  // namespace qfw::helper
