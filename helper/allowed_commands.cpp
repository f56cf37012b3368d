#include "helper/allowed_commands.h"

#include <algorithm>
#include <array>

#include "device/bytes.h"
#include "device/cdb.h"
#include "device/command_codes.h"
#include "helper/helper_protocol.h"

namespace qfw::helper {
namespace {

namespace c = codes;

// Byte 2 of the FF 04 family: the sub-commands the program sends, the mode
// commands' first signature byte among them.
constexpr std::array<std::uint8_t, 19> kVendorSubCommands{
    c::kRomStatus,     c::kRomExecute,        c::kRomProgram,   c::kRomRead,          c::kRomLoadSequence,
    c::kSwitchInternalRom, c::kFlashRead,     c::kFlashWrite,   c::kFlashStatus,      c::kFlashChipErase,
    c::kFlashSectorErase,  c::kSpiReadId3,    c::kSpiCommand,   c::kSpiResponse,      c::kReadFlashKind,
    c::kPrepareFlash,  c::kDeviceReset,       c::kReadChipCode, c::kSignature0};

// Byte 11 of the DF family.
constexpr std::array<std::uint8_t, 4> kBlockFunctions{c::kIdentify, c::kReadMemory, c::kReadFlashBlock,
                                                      c::kWriteFlashBlock};

template <std::size_t N>
bool Contains(const std::array<std::uint8_t, N>& list, std::uint8_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool IsVendorCommand(std::span<const std::uint8_t> cdb) {
  return cdb[0] == c::kVendorOpcode && cdb[1] == c::kVendorGroup && Contains(kVendorSubCommands, cdb[2]);
}

bool IsBlockCommand(std::span<const std::uint8_t> cdb) {
  return cdb[0] == c::kBlockOpcode && Contains(kBlockFunctions, cdb[11]);
}

bool IsChipInfo(std::span<const std::uint8_t> cdb) {
  return cdb[0] == c::kChipInfoOpcode && cdb[1] == c::kChipInfoMagic0 && cdb[2] == c::kChipInfoMagic1;
}

bool IsInquiry(std::span<const std::uint8_t> cdb, DataDirection direction) {
  return cdb[0] == c::kInquiryOpcode && direction == DataDirection::In;
}

}  // namespace

std::optional<std::string> CommandRefusal(std::span<const std::uint8_t> cdb, DataDirection direction,
                                          std::size_t dataLength) {
  if (cdb.size() != kCdbLength) {
    return "a CDB of " + std::to_string(cdb.size()) + " bytes is not a bridge command";
  }
  if (dataLength > kMaxDataLength) {
    return "command " + HexBytes(cdb) + " with " + std::to_string(dataLength) + " bytes of data is over the " +
           std::to_string(kMaxDataLength) + " a bridge command moves";
  }
  if (IsVendorCommand(cdb) || IsBlockCommand(cdb) || IsChipInfo(cdb) || IsInquiry(cdb, direction)) {
    return std::nullopt;
  }
  return "command " + HexBytes(cdb) + " is not one of the bridge's commands";
}

}  // namespace qfw::helper
