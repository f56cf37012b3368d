#pragma once
// What a firmware file carries in its header record: its marker and the
// two whole signatures of family 7.

#include <array>
#include <cstdint>
#include <string_view>

#include "device/chip_family.h"

namespace qfw {

// The marker that opens a firmware header record.
inline constexpr std::array<std::uint8_t, 4> kFirmwareMarker{0x55, 0xAA, 0xAA, 0x55};

// The chip tags by family are ChipTagTable of the family table.

// Family 7: marker and tag of revision 1 and of revision 2.
inline constexpr std::array<std::array<std::uint8_t, 8>, 2> Family7Signatures{{
    {0x55, 0xAA, 0xAA, 0x55, 'q', '6', '2', '2'},
    {0x55, 0xAA, 0xAA, 0x55, '6', '2', '2', '1'},
}};

}  // namespace qfw
