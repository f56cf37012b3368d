/*
 * Works out the flash an update would leave, without writing, and compares a device's flash with
 * it. FlashAfterUpdate picks a builder by chip family: the QRS642 one merges the configuration
 * block into a fixed-size image and recomputes its checksum, while the QRS641 one merges the block
 * at the start and copies the rest of the image. CompareFlash then counts differences over the
 * expected length.
 */
#include "app/cli/update_expectation.h"

#include <algorithm>

#include "app/config_merge.h"
#include "device/chip_family.h"
#include "flash/image_checksum.h"
#include "flash/image_layout.h"

namespace qfw {
namespace {

// The code area of the image with its checksum, and the merged block.
std::vector<std::uint8_t> After13(std::span<const std::uint8_t> current, std::span<const std::uint8_t> image) {
  // An input too short for the layout yields an empty result, which FlashAfterUpdate passes on.
  if (image.size() < kImageSize13 || current.size() < kConfigOffset13 + kConfigSize13) return {};
  // Zero-filled, so any byte neither copied nor merged stays zero.
  std::vector<std::uint8_t> flash(kImageSize13, 0);
  std::ranges::copy(image.first(kCodeAreaSize13), flash.begin());
  const auto block = MergeFamily13Block(current.subspan(kConfigOffset13).first<kConfigSize13>(),
                                        image.subspan(kConfigOffset13).first<kConfigSize13>());
  std::ranges::copy(block, flash.begin() + kConfigOffset13);
  // Computed after the merge, so it matches the flash as built, and stored high byte first: a CRC
  // of 0x1234 becomes 0x12, 0x34.
  const std::uint16_t crc = ImageCrc16(std::span<const std::uint8_t>(flash).first(kChecksumCovered13), 0);
  flash[kChecksumOffset13] = static_cast<std::uint8_t>(crc >> 8);
  flash[kChecksumOffset13 + 1] = static_cast<std::uint8_t>(crc);
  return flash;
}

// The merged block at 0 and the image's code from 128 to the image's end.
std::vector<std::uint8_t> After10(std::span<const std::uint8_t> current, std::span<const std::uint8_t> image,
                                  bool memoryBit) {
  // The image must be longer than the block and no larger than the flash, and the result is as
  // long as the image.
  if (image.size() <= kConfigSize10 || image.size() > kFlashImageSize || current.size() < kConfigSize10) return {};
  std::vector<std::uint8_t> flash(image.size(), 0);
  const auto block =
      MergeFamily10Block(current.first<kConfigSize10>(), image.first<kConfigSize10>(), memoryBit);
  std::ranges::copy(block, flash.begin());
  std::ranges::copy(image.subspan(kConfigSize10), flash.begin() + kConfigSize10);
  return flash;
}

}  // namespace

std::vector<std::uint8_t> FlashAfterUpdate(std::uint8_t family, std::span<const std::uint8_t> current,
                                           std::span<const std::uint8_t> image, bool memoryBit) {
  if (family == kFamilyQrs642) return After13(current, image);
  if (family == kFamilyQrs641) return After10(current, image, memoryBit);
  return {};
}

FlashComparison CompareFlash(std::span<const std::uint8_t> flash, std::span<const std::uint8_t> expected,
                             std::size_t keepOffsets) {
  FlashComparison comparison;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A byte the flash lacks counts as differing: a 3-byte flash against 5 expected bytes differs
    // at offsets 3 and 4.
    if (i < flash.size() && flash[i] == expected[i]) continue;
    ++comparison.differingBytes;
    // Counting continues past keepOffsets, and only the list of offsets is capped.
    if (comparison.firstDifferences.size() < keepOffsets) {
      comparison.firstDifferences.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return comparison;
}

}  // namespace qfw
