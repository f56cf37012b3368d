// The command table is the one word on which CDB is which command: every
// builder sends its own row, the helper takes exactly the rows (each in its
// direction and with its lengths), and the emulated bridge answers exactly
// the rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "device/bytes.h"
#include "device/commands.h"
#include "device/transport.h"
#include "device/vendor_commands.h"
#include "emulator/emulated_bridge.h"
#include "helper/allowed_commands.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

using enum VendorCommand;

// Every builder call uses this same path, so the path plays no part in which row a request
// matches.
const std::string kPath = "/dev/sg3";

struct BuilderCall {
  VendorCommand command;
  std::function<void(Transport&)> send;
};

// One call of every command builder, with the arguments its callers use.
std::vector<BuilderCall> EveryBuilder() {
  // The buffers are static so that the spans the lambdas pass still point at live storage after
  // EveryBuilder returns. 65536 bytes is the largest length used.
  static std::array<std::uint8_t, 65536> buffer{};
  static std::array<std::uint8_t, 3> id3{};
  static std::array<std::uint8_t, 4> kind{};
  static std::array<std::uint8_t, 2> identify{};
  static std::uint8_t status = 0;
  const auto first = [](std::size_t n) { return std::span(buffer).first(n); };
  // ReadFlashBlock and ReadChipInfo appear twice each, one call per length their callers send, so
  // both lengths are checked against the row.
  return {
      {RomStatus, [](Transport& t) { (void)CmdRomStatus(t, kPath); }},
      {RomExecute, [](Transport& t) { CmdRomExecute(t, kPath); }},
      {RomProgram, [&](Transport& t) { CmdRomProgram(t, kPath, first(64), 1); }},
      {RomRead, [&](Transport& t) { CmdRomRead(t, kPath, 0x12345, first(512)); }},
      {RomLoadSequence, [](Transport& t) { CmdRomLoadSequence(t, kPath, 0); }},
      {SwitchInternalRom, [](Transport& t) { CmdSwitchInternalRom(t, kPath); }},
      {FlashRead, [&](Transport& t) { CmdFlashRead(t, kPath, 0x1000, first(256)); }},
      {FlashWrite, [&](Transport& t) { CmdFlashWrite(t, kPath, 0xC000, first(256)); }},
      {FlashStatus, [](Transport& t) { CmdFlashStatus(t, kPath, status); }},
      {FlashChipErase, [](Transport& t) { CmdFlashChipErase(t, kPath); }},
      {FlashSectorErase, [](Transport& t) { CmdFlashSectorErase(t, kPath, 0x1000); }},
      {SpiReadId3, [](Transport& t) { CmdSpiReadId3(t, kPath, id3, 0x9F, true); }},
      {SpiCommand, [](Transport& t) { CmdSpiCommand(t, kPath, 0x9F); }},
      {SpiResponse, [&](Transport& t) { CmdSpiResponse(t, kPath, first(3)); }},
      {ReadFlashKind, [](Transport& t) { CmdReadFlashKind(t, kPath, kind); }},
      {PrepareFlash, [](Transport& t) { CmdPrepareFlash(t, kPath); }},
      {DeviceReset, [](Transport& t) { CmdDeviceReset(t, kPath); }},
      {ReadChipCode, [&](Transport& t) { CmdReadChipCode(t, kPath, first(40)); }},
      {ModeEnter, [](Transport& t) { CmdModeEnter(t, kPath); }},
      {ModeLeave, [](Transport& t) { CmdModeLeave(t, kPath); }},
      {ReadIdentify, [](Transport& t) { CmdReadIdentify(t, kPath, identify); }},
      {ReadMemory, [&](Transport& t) { CmdReadMemory(t, kPath, first(4), 0xFDB0); }},
      {ReadFlashBlock, [&](Transport& t) { CmdReadFlashBlock(t, kPath, 0xC000, first(8192)); }},
      {ReadFlashBlock, [&](Transport& t) { CmdReadFlashBlock(t, kPath, 0, first(65536)); }},
      {WriteFlashBlock, [&](Transport& t) { CmdWriteFlashBlock(t, kPath, 0x4000, first(8192), 0xFA); }},
      {ReadChipInfo, [&](Transport& t) { CmdReadChipInfo(t, kPath, first(16)); }},
      {ReadChipInfo, [&](Transport& t) { CmdReadChipInfo(t, kPath, first(12)); }},
      {Inquiry, [&](Transport& t) { qfw::Inquiry(t, kPath, first(40)); }},
  };
}

TEST(CommandTable, IsInCommandOrderAndNoCdbFitsTwoRows) {
  for (std::size_t i = 0; i < kVendorCommands.size(); ++i) {
    // Each row sits at the index of its command's value, so a command can be looked up by
    // position.
    EXPECT_EQ(static_cast<std::size_t>(kVendorCommands[i].command), i) << kVendorCommands[i].name;
    for (std::size_t j = i + 1; j < kVendorCommands.size(); ++j) {
      // Two patterns overlap when every byte either matches or is a parameter byte on one side,
      // because then some single CDB would fit both rows.
      const bool overlap = std::ranges::equal(kVendorCommands[i].pattern, kVendorCommands[j].pattern,
                                              [](int a, int b) { return a == kParameterByte || b == kParameterByte || a == b; });
      EXPECT_FALSE(overlap) << kVendorCommands[i].name << " and " << kVendorCommands[j].name;
    }
  }
}

TEST(CommandTable, EveryBuilderSendsItsOwnRow) {
  std::vector<VendorCommand> built;
  for (const BuilderCall& call : EveryBuilder()) {
    // A fresh recorder per call, so each builder must send exactly one request of its own.
    test::ScriptedPassThrough recorder;
    Transport transport(recorder);
    call.send(transport);
    const VendorCommandRow& row = RowOf(call.command);
    ASSERT_EQ(recorder.Requests().size(), 1u) << row.name;
    const auto& request = recorder.Requests()[0];
    // The CDB must map back to the very row of the builder's command, not just to some row.
    EXPECT_EQ(FindVendorCommand(request.cdb), &row) << row.name << ": " << HexBytes(request.cdb);
    EXPECT_EQ(request.direction, row.direction) << row.name;
    EXPECT_TRUE(RequestLengthFits(row, request.cdb, request.length)) << row.name << ", " << request.length;
    EXPECT_EQ(helper::CommandRefusal(request.cdb, request.direction, request.length), std::nullopt) << row.name;
    built.push_back(call.command);
  }
  // Every row in the table must be reached by at least one builder call above.
  for (const VendorCommandRow& row : kVendorCommands) {
    EXPECT_NE(std::ranges::find(built, row.command), built.end()) << row.name << " has no builder call here";
  }
}

TEST(CommandTable, ABuilderRefusesALengthItsRowDoesNotTake) {
  test::ScriptedPassThrough recorder;
  Transport transport(recorder);
  std::array<std::uint8_t, 7> shortCode{};
  // A 7-byte chip-code read is refused in the builder with an invalid_argument, before anything is
  // sent.
  try {
    CmdReadChipCode(transport, kPath, shortCode);
    ADD_FAILURE() << "a 7-byte chip-code read was sent";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "CmdReadChipCode: length >= 0x08");
  }
  std::array<std::uint8_t, 256> longInquiry{};
  // A 256-byte Inquiry is refused by the builder in the same way.
  EXPECT_THROW(qfw::Inquiry(transport, kPath, longInquiry), std::invalid_argument);
  // Neither refused call reached the recorder.
  EXPECT_TRUE(recorder.Requests().empty());
}

// A CDB of the row: fixed bytes, parameters 0x5A, the length bytes agreeing.
Cdb Sample(const VendorCommandRow& row, std::size_t length) {
  // Parameter bytes get 0x5A. The length goes into byte 4, or big-endian into bytes 3 and 4, so
  // 8192 in Bytes3And4 gives 0x20 0x00.
  Cdb cdb{};
  for (std::size_t i = 0; i < kCdbLength; ++i) {
    cdb[i] = static_cast<std::uint8_t>(row.pattern[i] == kParameterByte ? 0x5A : row.pattern[i]);
  }
  if (row.lengthField == LengthField::Byte4) cdb[4] = static_cast<std::uint8_t>(length);
  if (row.lengthField == LengthField::Bytes3And4) PutBe16(std::span(cdb).subspan<3, 2>(), static_cast<std::uint32_t>(length));
  return cdb;
}

DataDirection Other(DataDirection direction) {
  return direction == DataDirection::In ? DataDirection::Out : DataDirection::In;
}

TEST(CommandTable, TheHelperTakesExactlyTheRowsInTheirDirectionAndLengths) {
  for (const VendorCommandRow& row : kVendorCommands) {
    SCOPED_TRACE(std::string(row.name));
    // Both ends of the row's length range must pass, and the same CDB in the opposite direction
    // must be refused.
    for (const std::size_t length : {row.minLength, row.maxLength}) {
      const Cdb cdb = Sample(row, length);
      EXPECT_EQ(helper::CommandRefusal(cdb, row.direction, length), std::nullopt) << length;
      EXPECT_NE(helper::CommandRefusal(cdb, Other(row.direction), length), std::nullopt) << length;
    }
    // Rows with a minimum of 0 or 1 are not probed below their minimum.
    if (row.minLength > 0 && row.minLength != 1) {
      EXPECT_NE(helper::CommandRefusal(Sample(row, row.minLength - 1), row.direction, row.minLength - 1),
                std::nullopt);
    }
    if (row.maxLength < kMaxCommandData) {
      // A one-byte read goes out as two bytes (the transport's rule), so 3 is the first length over it.
      const std::size_t over = row.maxLength == 1 ? 3 : row.maxLength + 1;
      EXPECT_NE(helper::CommandRefusal(Sample(row, over), row.direction, over), std::nullopt);
    }
    if (row.lengthField != LengthField::None) {
      // The CDB states one more byte than the data actually holds, and the helper must refuse that
      // mismatch.
      EXPECT_NE(helper::CommandRefusal(Sample(row, row.minLength + 1), row.direction, row.minLength), std::nullopt)
          << "length bytes that disagree with the data length";
    }
    // Any fixed byte changed makes it another row, or none the helper takes.
    for (std::size_t i = 0; i < kCdbLength; ++i) {
      if (row.pattern[i] == kParameterByte) continue;
      Cdb changed = Sample(row, row.minLength);
      // Flipping bit 6 of a fixed byte must leave this row. If no row matches at all, the helper
      // must refuse the CDB. If another row matches, that row's own checks cover it.
      changed[i] ^= 0x40;
      const VendorCommandRow* other = FindVendorCommand(changed);
      EXPECT_TRUE(other != &row) << "byte " << i;
      if (other == nullptr) {
        EXPECT_NE(helper::CommandRefusal(changed, row.direction, row.minLength), std::nullopt) << "byte " << i;
      }
    }
  }
}

TEST(CommandTable, TheEmulatedBridgeRoutesExactlyTheRows) {
  std::vector<VendorCommand> routed = emu::EmulatedBridge::RoutedCommands();
  // The table is in command order, as the first test checks, so after sorting the routed commands
  // the two lists can be compared as equal.
  std::ranges::sort(routed);
  std::vector<VendorCommand> rows;
  for (const VendorCommandRow& row : kVendorCommands) rows.push_back(row.command);
  EXPECT_EQ(routed, rows);
}

}  // namespace
}  // namespace qfw
