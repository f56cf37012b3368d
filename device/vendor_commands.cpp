/*
 * Holds the one table of commands and the lookups over it: the fixed bytes of a row's CDB, the row
 * a CDB matches, and whether a data length fits a row's limits and length bytes. Rows are built at
 * compile time from pattern helpers in which kParameterByte (-1) marks a byte of any value, and
 * every byte not written stays 0x00. RowOf indexes the table by the enum value, so the array order
 * must follow the enum's order; on a mismatch it throws instead of returning another command's
 * row. FindVendorCommand returns the first matching row, so an earlier row with a looser pattern
 * would shadow a later one.
 */
#include "device/vendor_commands.h"

#include <algorithm>
#include <stdexcept>

#include "device/command_codes.h"
#include "device/transport.h"

namespace qfw {
namespace {

using namespace codes;
using enum VendorCommand;
using enum CommandEffect;

// P is -1, which no uint8_t byte equals, so a parameter byte matches only through MatchesPattern's
// explicit check.
constexpr int P = kParameterByte;
constexpr auto kIn = DataDirection::In;
constexpr auto kOut = DataDirection::Out;
// The upper length for rows whose data phase may be any size up to kMaxCommandData (65536).
constexpr std::size_t kAny = kMaxCommandData;

// The leading bytes; the rest are 0x00.
constexpr CdbPattern Bytes(std::initializer_list<int> leading) {
  // Value-initialized, so every byte after the leading list is 0.
  CdbPattern pattern{};
  std::copy(leading.begin(), leading.end(), pattern.begin());
  return pattern;
}

constexpr CdbPattern Vendor(std::initializer_list<int> rest) {
  // Vendor patterns begin with the vendor opcode and group; rest fills from byte 2 on.
  CdbPattern pattern = Bytes({kVendorOpcode, kVendorGroup});
  std::copy(rest.begin(), rest.end(), pattern.begin() + 2);
  return pattern;
}

// DF flags 00 L1 L0 00 M1 M0 A2 A1 A0 function.
constexpr CdbPattern Block(int flags, std::initializer_list<int> middle, std::uint8_t function) {
  // Byte 0 opcode, byte 1 flags, byte 2 zero, bytes 3-4 the length parameters, bytes 5-10 the six
  // middle entries, byte 11 the function.
  CdbPattern pattern = Bytes({kBlockOpcode, flags, 0x00, P, P});
  std::copy(middle.begin(), middle.end(), pattern.begin() + 5);
  pattern[11] = function;
  return pattern;
}

constexpr LengthField kNone = LengthField::None;

}  // namespace

// Inquiry's maxLength of 0xFF is the most its one-byte allocation length (LengthField::Byte4) can
// state.
const std::array<VendorCommandRow, 26> kVendorCommands{{
    // FF 04 family: parallel ROM.
    {RomStatus, "CmdRomStatus", Vendor({kRomStatus}), kIn, 1, 1, kNone, Reads},
    {RomExecute, "CmdRomExecute", Vendor({kRomExecute}), kOut, 0, 0, kNone, Changes},
    {RomProgram, "CmdRomProgram", Vendor({kRomProgram, P, P, P, P, P, P, P, P, P}), kOut, 1, kAny, kNone, Changes},
    {RomRead, "CmdRomRead", Vendor({kRomRead, P, P, P, P}), kIn, 1, kAny, kNone, Reads},
    {RomLoadSequence, "CmdRomLoadSequence", Vendor({kRomLoadSequence}), kOut, 18, 18, kNone, Changes},
    {SwitchInternalRom, "CmdSwitchInternalRom", Vendor({kSwitchInternalRom}), kOut, 0, 0, kNone, Changes},
    // FF 04 family: serial flash. An SPI opcode of the caller's choice
    // reaches the flash chip itself, so those commands count as changes.
    {FlashRead, "CmdFlashRead", Vendor({kFlashRead, P, P, P}), kIn, 1, kAny, kNone, Reads},
    {FlashWrite, "CmdFlashWrite", Vendor({kFlashWrite, P, P, P}), kOut, 1, kAny, kNone, Changes},
    {FlashStatus, "CmdFlashStatus", Vendor({kFlashStatus}), kIn, 1, 1, kNone, Reads},
    {FlashChipErase, "CmdFlashChipErase", Vendor({kFlashChipErase}), kOut, 0, 0, kNone, Changes},
    {FlashSectorErase, "CmdFlashSectorErase", Vendor({kFlashSectorErase, P, P, P}), kOut, 0, 0, kNone, Changes},
    {SpiReadId3, "CmdSpiReadId3", Vendor({kSpiReadId3, 0x03, P, P}), kIn, 3, 3, kNone, Changes},
    {SpiCommand, "CmdSpiCommand", Vendor({kSpiCommand, 0x01, 0x01, P}), kIn, 0, 0, kNone, Changes},
    {SpiResponse, "CmdSpiResponse", Vendor({kSpiResponse}), kIn, 1, kAny, kNone, Reads},
    {ReadFlashKind, "CmdReadFlashKind", Vendor({kReadFlashKind, 0x04}), kIn, 4, 4, kNone, Reads},
    {PrepareFlash, "CmdPrepareFlash", Vendor({kPrepareFlash}), kOut, 0, 0, kNone, Changes},
    // FF 04 family: controller control.
    {DeviceReset, "CmdDeviceReset", Vendor({kDeviceReset, kSignature0, kSignature1}), kIn, 0, 0, kNone, Resets},
    {ReadChipCode, "CmdReadChipCode", Vendor({kReadChipCode, 0x08}), kIn, 8, kAny, kNone, Identifies},
    {ModeEnter, "CmdModeEnter", Vendor({kSignature0, kSignature1, kModeEnter}), kOut, 0, 0, kNone, Changes},
    {ModeLeave, "CmdModeLeave", Vendor({kSignature0, kSignature1, kModeLeave}), kOut, 0, 0, kNone, Changes},
    // DF family: bytes 3-4 carry the data length, byte 11 the function.
    {ReadIdentify, "CmdReadIdentify", Block(kBlockReadFlags, {0, 0, 0, 0, 0, 0}, kIdentify), kIn, 2, 2,
     LengthField::Bytes3And4, Identifies},
    {ReadMemory, "CmdReadMemory", Block(kBlockReadFlags, {0, P, P, 0, 0, 0}, kReadMemory), kIn, 1, kAny,
     LengthField::Bytes3And4, Reads},
    {ReadFlashBlock, "CmdReadFlashBlock", Block(kBlockReadFlags, {0, 0, 0, P, P, P}, kReadFlashBlock), kIn, 1, kAny,
     LengthField::Bytes3And4, Reads},
    {WriteFlashBlock, "CmdWriteFlashBlock", Block(P, {0, 0, 0, P, P, P}, kWriteFlashBlock), kOut, 1, kAny,
     LengthField::Bytes3And4, Changes},
    // Chip information and the standard INQUIRY.
    {ReadChipInfo, "CmdReadChipInfo", Bytes({kChipInfoOpcode, kChipInfoMagic0, kChipInfoMagic1}), kIn, 1, kAny,
     kNone, Identifies},
    {Inquiry, "Inquiry", Bytes({kInquiryOpcode, 0x00, 0x00, 0x00, P}), kIn, 1, 0xFF, LengthField::Byte4,
     Identifies},
}};

const VendorCommandRow& RowOf(VendorCommand command) {
  // at() throws std::out_of_range for an enum value past the 26 rows, before the order check runs.
  const auto& row = kVendorCommands.at(static_cast<std::size_t>(command));
  if (row.command != command) throw std::logic_error("the vendor command table is out of order");
  return row;
}

Cdb FixedBytes(VendorCommand command) {
  Cdb cdb{};
  std::ranges::transform(RowOf(command).pattern, cdb.begin(),
                         [](int byte) { return static_cast<std::uint8_t>(byte == P ? 0 : byte); });
  return cdb;
}

bool MatchesPattern(const VendorCommandRow& row, std::span<const std::uint8_t> cdb) {
  // A CDB of any length other than kCdbLength never matches, even when its leading bytes agree.
  return cdb.size() == kCdbLength &&
         std::ranges::equal(row.pattern, cdb, [](int expected, std::uint8_t actual) {
           return expected == P || expected == actual;
         });
}

const VendorCommandRow* FindVendorCommand(std::span<const std::uint8_t> cdb) {
  const auto row = std::ranges::find_if(kVendorCommands, [cdb](const auto& r) { return MatchesPattern(r, cdb); });
  return row == kVendorCommands.end() ? nullptr : &*row;
}

bool LengthFits(const VendorCommandRow& row, std::span<const std::uint8_t> cdb, std::size_t length) {
  // The range check comes first: a length outside the row's limits fails whatever the CDB holds.
  if (length < row.minLength || length > row.maxLength || cdb.size() != kCdbLength) return false;
  switch (row.lengthField) {
    case LengthField::None: return true;
    // Only the low 8 bits are compared; a 36-byte INQUIRY needs cdb[4] == 36.
    case LengthField::Byte4: return cdb[4] == (length & 0xFF);
    // Big-endian L1 L0: a 512-byte read needs cdb[3]=0x02 and cdb[4]=0x00, and 65536 compares as 0
    // because only the low 16 bits count.
    case LengthField::Bytes3And4: return ((cdb[3] << 8) | cdb[4]) == static_cast<int>(length & 0xFFFF);
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

bool RequestLengthFits(const VendorCommandRow& row, std::span<const std::uint8_t> cdb, std::size_t length) {
  constexpr std::size_t kOneByte = 1;
  // A 2-byte request also fits where the row takes a 1-byte caller length: for RomStatus (min and
  // max 1), length 2 fails LengthFits but passes through the 1-byte check.
  return LengthFits(row, cdb, length) || (length == RequestedLength(kOneByte) && LengthFits(row, cdb, kOneByte));
}

const char* CommandEffectName(CommandEffect effect) {
  switch (effect) {
    case Identifies: return "identifies";
    case Reads: return "reads";
    case Changes: return "changes";
    case Resets: return "resets";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

}  // namespace qfw
