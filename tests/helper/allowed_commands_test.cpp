// The helper's list of commands: the commands that would let root touch the
// disk or anything else, and the bridge's own commands in a form this program
// never sends them, do not pass (command_table_test walks the rows that do).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/bytes.h"
#include "helper/allowed_commands.h"

namespace qfw::helper {
namespace {

// One command the helper must refuse: its CDB bytes, the data direction and the data length in
// bytes.
struct RefusedCase {
  const char* name;
  std::vector<std::uint8_t> cdb;
  DataDirection direction;
  std::size_t length;
};

// Makes gtest print the case's name instead of its bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedCommand : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommand, IsRefusedWithItsBytesNamed) {
  const RefusedCase& c = GetParam();
  // CommandRefusal returns the reason text when it refuses a command, and nullopt when it accepts
  // one.
  const auto refusal = CommandRefusal(c.cdb, c.direction, c.length);
  ASSERT_TRUE(refusal.has_value());
  // Only 12-byte CDBs must be quoted in hex in the refusal. For the 6- and 16-byte ones, being
  // refused is enough.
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
        RefusedCase{"a flash write as data-in", {0xFF, 0x04, 0x11, 0, 0x10, 0, 0, 0, 0, 0, 0, 0}, kIn, 4096},
        RefusedCase{"a chip erase as data-in", {0xFF, 0x04, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kIn, 0},
        RefusedCase{"a mode command with data", {0xFF, 0x04, 0x51, 0x52, 0x55, 0, 0, 0, 0, 0, 0, 0}, kOut, 512},
        RefusedCase{"a block read whose CDB names another length", {0xDF, 0x10, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0xFA}, kIn, 512},
        RefusedCase{"a stray byte in a flash read", {0xFF, 0x04, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A}, kIn, 512},
        RefusedCase{"the identify word over 2 bytes", {0xDF, 0x10, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0xFF}, kIn, 4},
        RefusedCase{"a bridge command in 16 bytes", {0xFF, 0x04, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kIn, 16}));

}  // namespace
}  // namespace qfw::helper
