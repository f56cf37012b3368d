#pragma once
// The controller line's chip families: one row for each with every fact the
// program keeps about it — how it names itself, how its revision is read,
// how it is updated, its images and flash areas, and what the developer
// panel does with it. Adding a family is adding a row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "device/table_column.h"

namespace qfw {

// Low byte: chip family (0 to 18); high byte: revision.
using ChipId = std::uint16_t;

constexpr std::uint8_t ChipFamilyOf(ChipId id) { return static_cast<std::uint8_t>(id & 0xFF); }
constexpr std::uint8_t ChipRevisionOf(ChipId id) { return static_cast<std::uint8_t>(id >> 8); }
constexpr ChipId MakeChipId(std::uint8_t family, std::uint8_t revision) {
  return static_cast<ChipId>((revision << 8) | family);
}

// How this program updates a family's firmware.
enum class UpdatePath : std::uint8_t {
  None,                 // not at all
  BlockCommands,        // with the block commands, which its firmware always takes
  ProbedBlockCommands,  // with the block commands where its firmware takes them, else the older page commands
};

// What the developer panel's Run button starts for a family; which detail
// fields the panel shows follows from it.
enum class PanelProcedure : std::uint8_t {
  None,          // nothing
  SerialFlash,   // the older serial-flash procedures
  Family6Nvram,  // the update that keeps the NVRAM area
  ParallelRom,   // the parallel-ROM procedures
};

// How a family's revision is read once the family is known.
enum class RevisionSource : std::uint8_t {
  None,           // it stays as the family was found
  ChipCode,       // the chip-code read, which may also move the device to another family
  ChipInfoDigit,  // byte 11 of the chip information, '1' or '2'; anything else is reported to the user
};

// A byte of the four read at a probe's address and the values it may hold.
struct ByteWithin {
  std::uint8_t index = 0;
  std::uint8_t low = 0;
  std::uint8_t high = 0xFF;
};

// Where the running firmware shows that it takes the block commands: four
// bytes of controller memory read at address, every listed byte within its
// values.
struct BlockCommandProbe {
  std::uint32_t address = 0;
  std::array<ByteWithin, 2> bytes{};
};
// The firmware level at 0x5080: 8 or more.
inline constexpr BlockCommandProbe kFirmwareLevelProbe{0x5080, {{{0, 8, 0xFF}, {0, 8, 0xFF}}}};
// The flags at 0x505F and 0x5060: 00, then 01.
inline constexpr BlockCommandProbe kSupportFlagsProbe{0x505E, {{{1, 0x00, 0x00}, {2, 0x01, 0x01}}}};

// A range of a family's flash.
struct FlashArea {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;  // 0: the family has no such area
};

// A chip code that moves a device to a family, and whether a zero revision
// character means revision 1.
struct ChipCodeRoute {
  std::string_view prefix{};
  bool zeroIsRevisionOne = false;
};

// USB ids, as the chip information's "%X%X" texts contain them.
struct UsbIdTexts {
  std::string_view vendor{};
  std::string_view product{};
};

struct ChipFamilyRow {
  std::string_view name{};                        // ChipNameTable
  // How a device names itself as this family.
  std::string_view inquiryCode{};                 // INQUIRY bytes 36-39
  std::string_view tag{};                         // chip-information bytes 8-10
  std::optional<ChipCodeRoute> chipCode{};        // the chip code's first characters
  std::optional<std::uint8_t> identifyBits{};     // bits 5-6 of the first identify byte, without chip information
  std::optional<UsbIdTexts> usbIds{};             // the chip information's USB ids
  // Its revision.
  RevisionSource revision = RevisionSource::None;
  std::optional<std::uint8_t> revisionWithoutChipCode{};  // when the chip-code read fails
  // The revision of the variant ReadVariantFlag marks. That variant takes
  // the block commands without being probed.
  std::optional<std::uint8_t> variantRevision{};
  // Its update by this program.
  UpdatePath update = UpdatePath::None;
  std::string_view imageType{};                   // the resource type of its firmware images
  FlashArea configBlock{};                        // the ConfigBlock an update keeps
  bool resetsAfterUpdate = false;                 // resets itself; otherwise it is power-cycled
  BlockCommandProbe blockProbe = kSupportFlagsProbe;
  // The developer panel.
  FlashArea nvram{};                              // the NVRAM area its procedure keeps
  PanelProcedure procedure = PanelProcedure::None;
  bool panelSizeChoice = false;  // its erase-only and backup procedures ask for the firmware size
  std::string_view fileTag{};                     // ChipTagTable: the chip tag its firmware files carry
};

// Indexed by family.
inline constexpr std::array<ChipFamilyRow, 19> kChipFamilies = [] {
  using enum PanelProcedure;
  constexpr RevisionSource ChipCode = RevisionSource::ChipCode;
  constexpr RevisionSource ChipInfoDigit = RevisionSource::ChipInfoDigit;
  return std::array<ChipFamilyRow, 19>{{
      /* 0 */ {.name = "Unknown Chip", .revision = ChipCode},
      /* 1 */ {.name = "QR40611 Series", .inquiryCode = "q611", .tag = "611", .chipCode = ChipCodeRoute{"q611C"},
               .revision = ChipCode, .revisionWithoutChipCode = 1, .procedure = SerialFlash, .fileTag = "611"},
      /* 2 */ {.name = "QR40612 Series", .inquiryCode = "q612", .tag = "612", .procedure = ParallelRom,
               .fileTag = "612"},
      /* 3 */ {.name = "QR40613 Series", .inquiryCode = "q613", .tag = "613", .revision = ChipCode,
               .procedure = SerialFlash, .fileTag = "613"},
      /* 4 */ {.name = "QR40614 Series", .inquiryCode = "q614", .tag = "614", .chipCode = ChipCodeRoute{"q614C"},
               .revision = ChipCode, .procedure = SerialFlash, .panelSizeChoice = true, .fileTag = "614"},
      /* 5 */ {.name = "QR40615 Series", .inquiryCode = "q615", .tag = "615", .fileTag = "615"},
      /* 6 */ {.name = "QRB621 Series", .inquiryCode = "q621", .tag = "621",
               .chipCode = ChipCodeRoute{"q621", true}, .revision = ChipCode, .nvram = {0, 4096},
               .procedure = Family6Nvram, .fileTag = "621"},
      /* 7 */ {.name = "QRB622 Series", .inquiryCode = "q622", .tag = "622", .revision = ChipInfoDigit,
               .procedure = SerialFlash, .fileTag = "622"},
      /* 8 */ {.name = "QRB623 Series", .inquiryCode = "q623", .tag = "623", .fileTag = "624"},
      /* 9 */ {.name = "QRB624 Series", .inquiryCode = "q624", .tag = "624", .fileTag = "624"},
      /* 10 */ {.name = "QRS641/642 Series", .inquiryCode = "q641", .tag = "641", .variantRevision = 9,
                .update = UpdatePath::ProbedBlockCommands, .imageType = "QRS641", .configBlock = {0, 128},
                .fileTag = "641"},
      /* 11 */ {.name = "QRB631 Series", .inquiryCode = "q631", .tag = "631", .chipCode = ChipCodeRoute{"q631A"},
                .revision = ChipCode, .fileTag = "631"},
      /* 12 */ {.name = "QRB632 Series", .inquiryCode = "q632", .tag = "632", .fileTag = "632"},
      /* 13 */ {.name = "QRS642 Series", .inquiryCode = "q642", .tag = "642", .update = UpdatePath::BlockCommands,
                .imageType = "QRS642", .configBlock = {0xC000, 256}, .resetsAfterUpdate = true,
                .blockProbe = kFirmwareLevelProbe, .fileTag = "642"},
      /* 14 */ {.name = "QR40613", .identifyBits = 0, .fileTag = "613"},
      /* 15 */ {.name = "QR40616", .identifyBits = 1, .fileTag = "616"},
      /* 16 */ {.name = "QR40614", .identifyBits = 2, .fileTag = "614"},
      /* 17 */ {.name = "QR40611", .identifyBits = 3, .fileTag = "611"},
      /* 18 */ {.name = "QR40612", .usbIds = UsbIdTexts{"3C5B", "7E12"}, .procedure = ParallelRom,
                .fileTag = "612"},
  }};
}();

inline constexpr std::uint8_t kFamilyCount = kChipFamilies.size();
inline constexpr std::uint8_t kFamilyUnknown = 0;
// The families the program updates, where code speaks of one of them.
inline constexpr std::uint8_t kFamilyQrs641 = 10;
inline constexpr std::uint8_t kFamilyQrs642 = 13;

// The row of a family; a family outside the table is the unknown chip.
constexpr const ChipFamilyRow& ChipFamilyFacts(std::uint8_t family) {
  return kChipFamilies[family < kFamilyCount ? family : kFamilyUnknown];
}

// The name of a family; "Unknown Chip" outside the table.
constexpr std::string_view ChipName(std::uint8_t family) { return ChipFamilyFacts(family).name; }

// True for the families this program updates.
constexpr bool IsUpdatedFamily(std::uint8_t family) { return ChipFamilyFacts(family).update != UpdatePath::None; }

// The first family whose panel procedure is procedure.
constexpr const ChipFamilyRow& FamilyWithProcedure(PanelProcedure procedure) {
  for (const ChipFamilyRow& row : kChipFamilies) {
    if (row.procedure == procedure) return row;
  }
  return kChipFamilies[kFamilyUnknown];
}

// The columns by family, as the display-name and firmware-file tag tables.
inline constexpr auto ChipNameTable = ColumnOf(kChipFamilies, &ChipFamilyRow::name);
inline constexpr auto ChipTagTable = ColumnOf(kChipFamilies, &ChipFamilyRow::fileTag);

}  // namespace qfw
