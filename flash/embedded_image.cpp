/*
 * Picks, loads and compares the firmware image built into the program for a controller.
 * ChooseEmbeddedImage reads 16 bytes of chip information and turns its version numbers into a
 * resource name. When no resource has that name, it falls back to a name set per family.
 * FindEmbeddedImage and FindImage reuse that choice, so each load or check reads the chip
 * information again. LoadEmbeddedImage copies a slice of the found resource, and
 * CheckFlashHoldsImage reads the whole flash and compares it with the image over a range that
 * depends on the family.
 */
#include "flash/embedded_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "device/chip_identification.h"
#include "device/command_codes.h"
#include "device/commands.h"
#include "flash/chunked_transfer.h"
#include "flash/image_layout.h"
#include "flash/zeroed_buffer.h"

namespace qfw {
namespace {

constexpr std::size_t kChipInfoLength = 16;
constexpr std::size_t kShortVersionByte = 6;  // first number of the short firmware version
constexpr std::size_t kLongVersionByte = 12;  // first of the long version's numbers (12, 13)
constexpr std::uint8_t kFamily10LongVersion = 18;  // family-10 firmware 18.x names its image by the long form
constexpr std::uint8_t kSignature0 = 0x51;  // 'Q'
constexpr std::uint8_t kSignature1 = 0x52;  // 'R'

// A firmware version's two numbers.
struct VersionNumbers {
  unsigned first;
  unsigned second;
};

// How one family's images are named and what stands in for a missing one.
struct ImageNaming {
  std::string_view type;
  VersionNumbers fallback;
  VersionNumbers fallbackLongVersion;  // family 10 with short version 18
};

constexpr ImageNaming kNaming13{kResourceType13, {67, 1}, {67, 1}};
// Family 13 always falls back to "FW6701". Family 10 falls back to "FW0255", or to "FW1802" when
// the controller reports short version 18.
constexpr ImageNaming kNaming10{kResourceType10, {2, 55}, {18, 2}};

// "FW" and two numbers of at least two digits each ("FW0701", "FW18100").
EmbeddedImageName ImageName(VersionNumbers numbers) {
  std::array<char, 16> name{};
  // The ".2" precision pads each number to at least two digits without cutting longer ones, so {7,
  // 1} gives "FW0701" and {18, 100} gives "FW18100".
  std::snprintf(name.data(), name.size(), "FW%.2u%.2u", numbers.first, numbers.second);
  return {name.data(), numbers.first, numbers.second};
}

// Family 13 takes both numbers from bytes 12 and 13. Family 10 takes byte 6 with 0 as its second
// number, except that a byte 6 of 18 pairs 18 with byte 12. For example, a byte 6 of 2 gives {2,
// 0}, which names "FW0200".
VersionNumbers NumbersFromChipInfo(std::span<const std::uint8_t, kChipInfoLength> info, bool family13) {
  if (family13) return {info[kLongVersionByte], info[kLongVersionByte + 1]};
  if (info[kShortVersionByte] == kFamily10LongVersion) return {kFamily10LongVersion, info[kLongVersionByte]};
  return {info[kShortVersionByte], 0};
}

std::optional<std::span<const std::uint8_t>> FindImage(const Context& context, const std::string& path,
                                                       bool family13) {
  const std::string name = FindEmbeddedImage(context, path, family13);
  if (name.empty()) return std::nullopt;
  return context.host.resources.Find(family13 ? kResourceType13 : kResourceType10, name);
}

// The range the already-updated check compares: family 13 the code area
// without its checksum, family 10 everything after the configuration block.
struct CompareRange {
  std::size_t begin;
  std::size_t end;
};

// Returns nothing when no image was loaded, or when a family-10 image is no longer than its
// configuration block. The family-13 range ignores the image size. A family-10 range ends at the
// image size, capped at the flash size, so a 40,000-byte image is compared from the block's end up
// to byte 40,000.
std::optional<CompareRange> RangeToCompare(bool family13, std::size_t imageSize) {
  if (imageSize == 0) return std::nullopt;
  if (family13) return CompareRange{0, kAlreadyUpdatedCompare13};
  if (imageSize <= kConfigSize10) return std::nullopt;
  return CompareRange{kConfigSize10, std::min<std::size_t>(imageSize, kFlashImageSize)};
}

}  // namespace

EmbeddedImageName ChooseEmbeddedImage(const Context& context, const std::string& path, bool family13) {
  std::array<std::uint8_t, kChipInfoLength> info{};
  // A failed read or a wrong magic pair returns an empty name with reported left false.
  if (!CmdReadChipInfo(context.transport, path, info).ok) return {};
  if (info[0] != codes::kChipInfoMagic0 || info[1] != codes::kChipInfoMagic1) return {};
  const ImageNaming& naming = family13 ? kNaming13 : kNaming10;
  EmbeddedImageName chosen = ImageName(NumbersFromChipInfo(info, family13));
  // Only the return just below keeps reported true; the fallback names built afterwards come back
  // with reported false.
  chosen.reported = true;
  if (context.host.resources.Find(naming.type, chosen.name)) return chosen;
  const bool longVersion = !family13 && info[kShortVersionByte] == kFamily10LongVersion;
  return ImageName(longVersion ? naming.fallbackLongVersion : naming.fallback);
}

std::string FindEmbeddedImage(const Context& context, const std::string& path, bool family13) {
  return ChooseEmbeddedImage(context, path, family13).name;
}

std::size_t LoadEmbeddedImage(const Context& context, const std::string& path, std::span<std::uint8_t> destination,
                              std::size_t offset, std::size_t length, bool family13) {
  const auto image = FindImage(context, path, family13);
  if (!image) return 0;
  const std::size_t size = image->size();
  // The start is clamped, so an offset past the end copies nothing but still returns the full
  // size.
  const std::size_t start = std::min(offset, size);
  // A length counts only when it is nonzero and fits in the bytes after start; otherwise the rest
  // of the image is copied. From offset 0 of a 49,408-byte image, length 4,096 copies 4,096 bytes,
  // while length 60,000 copies all 49,408.
  const bool partial = length != 0 && length <= size - start;
  // A destination shorter than the range gets what fits.
  const std::size_t count = std::min(partial ? length : size - start, destination.size());
  std::ranges::copy(image->subspan(start, count), destination.begin());
  // Returns the whole image size, not the number of bytes copied.
  return size;
}

bool HasConfigSignature(std::span<const std::uint8_t> block) {
  return block.size() >= 2 && block[block.size() - 2] == kSignature0 && block[block.size() - 1] == kSignature1;
}

FlashCheck CheckFlashHoldsImage(const Context& context, const std::string& path) {
  const std::uint8_t family = ChipFamilyOf(IdentifyChip(context, path));
  if (!IsUpdatedFamily(family)) return {};
  const bool family13 = family == kFamilyQrs642;
  auto image = AllocateZeroed(kFlashImageSize);
  auto flash = AllocateZeroed(kFlashImageSize);
  // A failed allocation reports NoImage, the same result as a family this program does not update.
  if (!image || !flash) return {};
  // Both buffers start zeroed, so bytes past a short image stay zero. The flash is read before the
  // image size is checked, so a failed read reports Unreadable even when no image was found.
  const std::size_t imageSize = LoadEmbeddedImage(context, path, *image, 0, 0, family13);
  if (!ReadFlash(context, path, 0, *flash)) return {.holding = FlashHolding::Unreadable};
  const auto range = RangeToCompare(family13, imageSize);
  if (!range) return {};
  const auto compared = [&](const std::vector<std::uint8_t>& bytes) {
    return std::span(bytes).subspan(range->begin, range->end - range->begin);
  };
  const auto expected = compared(*image);
  const auto found = compared(*flash);
  const auto [imageAt, flashAt] = std::ranges::mismatch(expected, found);
  if (imageAt == expected.end()) return {.holding = FlashHolding::Image};
  // Turns the position inside the range into a flash address. A difference at position 10 of a
  // range starting at 128 is reported as 138.
  const auto offset = static_cast<std::uint32_t>(range->begin + static_cast<std::size_t>(imageAt - expected.begin()));
  return {.holding = FlashHolding::Other, .firstDifference = offset};
}

bool IsAlreadyUpdated(const Context& context, const std::string& path) {
  return CheckFlashHoldsImage(context, path).holding == FlashHolding::Image;
}

}  // namespace qfw
