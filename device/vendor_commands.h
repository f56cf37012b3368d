#pragma once
// Every command this program sends to a bridge, once: the CDB's fixed bytes
// and the bytes that carry a parameter, the data direction, the data lengths
// the command takes, and what the command does to the bridge. The command
// builders, the helper's rule, the terminal program's read reuse and the
// emulated bridge's routes all read this table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "device/cdb.h"
#include "device/pass_through.h"

namespace qfw {

// One row each, in the table's order.
enum class VendorCommand : std::uint8_t {
  RomStatus, RomExecute, RomProgram, RomRead, RomLoadSequence, SwitchInternalRom,
  FlashRead, FlashWrite, FlashStatus, FlashChipErase, FlashSectorErase,
  SpiReadId3, SpiCommand, SpiResponse, ReadFlashKind, PrepareFlash,
  DeviceReset, ReadChipCode, ModeEnter, ModeLeave,
  ReadIdentify, ReadMemory, ReadFlashBlock, WriteFlashBlock,
  ReadChipInfo, Inquiry,
};

// What a command does to the bridge.
enum class CommandEffect : std::uint8_t {
  Identifies,  // asks the device what it is; sent to any candidate
  Reads,       // reads the flash or the controller's state
  Changes,     // changes the flash, the flash chip's state or the controller's mode
  Resets,      // the controller resets itself and attaches again
};

// A CDB byte that carries a parameter (address, length, mode, opcode).
inline constexpr int kParameterByte = -1;
using CdbPattern = std::array<int, kCdbLength>;

// Which CDB bytes repeat the data length (its low bits).
enum class LengthField : std::uint8_t {
  None,
  Byte4,       // INQUIRY's allocation length, low 8 bits
  Bytes3And4,  // the DF family's L1 L0, low 16 bits
};

struct VendorCommandRow {
  VendorCommand command;
  std::string_view name;  // as logs and the trace name it
  CdbPattern pattern;     // fixed bytes, or kParameterByte
  DataDirection direction;
  std::size_t minLength;  // the caller's data length, 0 for no data phase
  std::size_t maxLength;
  LengthField lengthField;
  CommandEffect effect;
};

inline constexpr std::size_t kMaxCommandData = 65536;

extern const std::array<VendorCommandRow, 26> kVendorCommands;

const VendorCommandRow& RowOf(VendorCommand command);

// The CDB's fixed bytes, parameters 0x00.
Cdb FixedBytes(VendorCommand command);

// Whether the CDB has the row's fixed bytes (parameters take any value).
bool MatchesPattern(const VendorCommandRow& row, std::span<const std::uint8_t> cdb);

// The row whose pattern the CDB matches, or nothing.
const VendorCommandRow* FindVendorCommand(std::span<const std::uint8_t> cdb);

// Whether a caller's data length is one the row takes, with the CDB's
// length bytes agreeing.
bool LengthFits(const VendorCommandRow& row, std::span<const std::uint8_t> cdb, std::size_t length);

// The same for a request as the transport hands it on, where a one-byte
// read goes out as two bytes.
bool RequestLengthFits(const VendorCommandRow& row, std::span<const std::uint8_t> cdb, std::size_t length);

const char* CommandEffectName(CommandEffect effect);

}  // namespace qfw
