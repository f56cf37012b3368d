#pragma once
// The serial-flash kinds as the controller numbers them: one row for each
// with its vendor name, its erase units and the id answers that identify
// it. Adding a kind is adding a row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/table_column.h"

namespace qfw {

using FlashKind = std::uint8_t;

// Instruction codes for chip erase, block erase, program and sector erase.
using FlashOpcodeSet = std::array<std::uint8_t, 4>;
inline constexpr FlashOpcodeSet kCommonOpcodes{0xC7, 0xD8, 0x02, 0x20};
inline constexpr FlashOpcodeSet kSstOpcodes{0x60, 0x52, 0xAF, 0x20};
inline constexpr FlashOpcodeSet kAtmelOpcodes{0x62, 0x52, 0x02, 0x20};
inline constexpr FlashOpcodeSet kSanyoOpcodes{0xC7, 0xD8, 0x02, 0xD7};

// The id exchanges flash detection makes, in the order it makes them; each
// runs only while no earlier one identified the chip.
enum class FlashProbe : std::uint8_t {
  None,            // no answer (an unused slot of a row)
  JedecId,         // 0x9F, 4 bytes
  ManufacturerId,  // 0x90, 4 bytes
  Signature,       // 0xAB, 4 bytes
  ProductId,       // 0x15, 4 bytes
  ProductId3,      // 0x15, the 3-byte read
  Signature3,      // 0xAB, the 3-byte read with its flag set
};

// A byte of an id answer that must hold a value.
struct AnswerByte {
  std::uint8_t index = 0;
  std::uint8_t value = 0;
};

// An answer that identifies a kind: the probe, one or two bytes it must
// hold, and the instruction codes the kind then uses.
struct IdAnswer {
  FlashProbe probe = FlashProbe::None;
  AnswerByte first{};
  AnswerByte second{};
  bool twoBytes = false;
  FlashOpcodeSet opcodes = kCommonOpcodes;
};

struct FlashKindRow {
  std::string_view vendor{};             // FlashVendorNames
  std::uint32_t blockSize = 0;           // BlockSizeByKind: the erase unit of the block write modes
  std::uint32_t sectorSize = 0;          // SectorSizeByKind: the erase unit of the sector write modes
  std::array<IdAnswer, 3> answers{};     // what identifies the kind; unused slots have no probe
  bool startFlagged = false;             // the write's chunk at address 0 carries 0x80, after one preparatory write
};

namespace flash_kind_detail {
constexpr IdAnswer Byte(FlashProbe probe, std::uint8_t index, std::uint8_t value,
                        FlashOpcodeSet opcodes = kCommonOpcodes) {
  return {.probe = probe, .first = {index, value}, .opcodes = opcodes};
}
constexpr IdAnswer Bytes(FlashProbe probe, std::uint8_t value0, std::uint8_t value1) {
  return {.probe = probe, .first = {0, value0}, .second = {1, value1}, .twoBytes = true};
}
}  // namespace flash_kind_detail

// Indexed by FlashKind, the numbering of the controller's own flash-kind
// answer. Answers of one probe never overlap, so their order does not
// matter.
inline constexpr std::array<FlashKindRow, 11> kFlashKinds = [] {
  using enum FlashProbe;
  using flash_kind_detail::Byte;
  using flash_kind_detail::Bytes;
  return std::array<FlashKindRow, 11>{{
      {.vendor = "Unknown", .blockSize = 32768, .sectorSize = 4096},
      {.vendor = "PMC", .blockSize = 32768, .sectorSize = 4096,
       .answers = {Bytes(JedecId, 0x7F, 0x9D), Byte(Signature, 3, 0x9D)}},
      {.vendor = "SST", .blockSize = 32768, .sectorSize = 4096,
       .answers = {Byte(ManufacturerId, 3, 0xBF, kSstOpcodes)}},
      {.vendor = "ST/EON/MXIC", .blockSize = 65536, .sectorSize = 32768,
       .answers = {Byte(JedecId, 0, 0x20), Byte(Signature, 3, 0x05), Byte(Signature3, 0, 0x05)}},
      {.vendor = "ATMEL", .blockSize = 65536, .sectorSize = 32768,
       .answers = {Byte(JedecId, 0, 0x1F), Byte(ProductId, 0, 0x1F, kAtmelOpcodes),
                   Byte(ProductId3, 0, 0x1F, kAtmelOpcodes)}},
      {.vendor = "MXIC", .blockSize = 65536, .sectorSize = 4096, .answers = {Byte(JedecId, 0, 0xC2)},
       .startFlagged = true},
      {.vendor = "WINBOND", .blockSize = 65536, .sectorSize = 4096, .answers = {Byte(JedecId, 0, 0xEF)}},
      {.vendor = "AMIC", .blockSize = 65536, .sectorSize = 4096,
       .answers = {Bytes(JedecId, 0x7F, 0x37), Bytes(JedecId, 0x37, 0x30)}},
      {.vendor = "EON", .blockSize = 65536, .sectorSize = 32768, .answers = {Byte(JedecId, 0, 0x1C)}},
      {.vendor = "ESMT", .blockSize = 65536, .sectorSize = 4096, .answers = {Byte(JedecId, 0, 0x8C)}},
      {.vendor = "SANYO", .blockSize = 65536, .sectorSize = 4096,
       .answers = {Byte(JedecId, 0, 0x62, kSanyoOpcodes)}},
  }};
}();

inline constexpr std::size_t kFlashKindCount = kFlashKinds.size();
inline constexpr FlashKind kFlashKindUnknown = 0;

// The row of a kind; a kind the table does not know is an unknown flash.
constexpr const FlashKindRow& FlashKindFacts(FlashKind kind) {
  return kFlashKinds[kind < kFlashKindCount ? kind : kFlashKindUnknown];
}

constexpr std::string_view FlashVendorName(FlashKind kind) { return FlashKindFacts(kind).vendor; }

// The columns by kind, as the vendor-name and erase-unit tables.
inline constexpr auto FlashVendorNames = ColumnOf(kFlashKinds, &FlashKindRow::vendor);
inline constexpr auto BlockSizeByKind = ColumnOf(kFlashKinds, &FlashKindRow::blockSize);
inline constexpr auto SectorSizeByKind = ColumnOf(kFlashKinds, &FlashKindRow::sectorSize);

// What flash detection delivers: the opcode set and the kind.
struct FlashDetection {
  FlashOpcodeSet opcodes = kCommonOpcodes;
  FlashKind kind = kFlashKindUnknown;
  bool operator==(const FlashDetection&) const = default;
};

}  // namespace qfw
