#pragma once
// Where things lie in the 64 KiB flash images of the supported families.

#include <array>
#include <cstdint>
#include <string_view>

#include "device/chip_family.h"

namespace qfw {

inline constexpr std::uint32_t kFlashImageSize = 0x10000;

// Family 13.
inline constexpr std::uint32_t kCodeAreaSize13 = 0xC000;
inline constexpr std::uint32_t kMarkerOffset13 = 0xBFF0;   // kMarker13
inline constexpr std::uint32_t kTagOffset13 = 0xBFF4;      // e.g. "6421"
inline constexpr std::uint32_t kTagLength13 = 4;           // three chip digits and a revision digit
inline constexpr std::uint32_t kChecksumCovered13 = 0xBFFC; // bytes 0 .. 0xBFFB
inline constexpr std::uint32_t kChecksumOffset13 = 0xBFFE;  // high byte first
inline constexpr std::uint32_t kConfigOffset13 = ChipFamilyFacts(kFamilyQrs642).configBlock.offset;
inline constexpr std::uint32_t kConfigSize13 = ChipFamilyFacts(kFamilyQrs642).configBlock.size;
inline constexpr std::uint32_t kImageSize13 = 0xC100;
inline constexpr std::uint32_t kAlreadyUpdatedCompare13 = 0xBFFE;  // bytes 0 .. 0xBFFD

inline constexpr std::array<std::uint8_t, 4> kMarker13{0x55, 0xAA, 0xAA, 0x55};

// Family 10: the ConfigBlock at 0, the code after it to the image's end.
inline constexpr std::uint32_t kConfigSize10 = ChipFamilyFacts(kFamilyQrs641).configBlock.size;
static_assert(ChipFamilyFacts(kFamilyQrs641).configBlock.offset == 0);

inline constexpr std::string_view kResourceType13 = ChipFamilyFacts(kFamilyQrs642).imageType;
inline constexpr std::string_view kResourceType10 = ChipFamilyFacts(kFamilyQrs641).imageType;

}  // namespace qfw
