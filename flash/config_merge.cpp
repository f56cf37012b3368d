/*
 * Builds the configuration block to program from the device's bytes, taking the image's byte only
 * at the positions a merge table marks. It falls back to the image's whole block when the device's
 * block lacks the config signature. For family 10 it then sets bit 2 of byte 47 and decides bit 1
 * from the memory flag and the earlier bit 1.
 */
#include "flash/config_merge.h"

#include <algorithm>

#include "flash/embedded_image.h"

namespace qfw {

void MergeConfigBlock(std::span<std::uint8_t> device, std::span<const std::uint8_t> image,
                      const ConfigMergeTable& table) {
  // Only the shortest of the three spans is walked, so with 128-entry tables, positions 128 to 255
  // of a 256-byte block are never taken from the image.
  const std::size_t length = std::min({device.size(), image.size(), table.size()});
  for (std::size_t i = 0; i < length; ++i) {
    if (TakesImageByte(table, i)) device[i] = image[i];
  }
}

std::array<std::uint8_t, 256> MergeFamily13Block(std::span<const std::uint8_t, 256> device,
                                                 std::span<const std::uint8_t, 256> image) {
  std::array<std::uint8_t, 256> block{};
  if (!HasConfigSignature(device)) {
    std::ranges::copy(image, block.begin());
    return block;
  }
  std::ranges::copy(device, block.begin());
  MergeConfigBlock(block, image, ConfigMergeTable13);
  return block;
}

std::uint8_t DecideByte47(std::uint8_t byte47, bool memoryBit, bool oldBit1) {
  // For byte 0x00, a clear memoryBit gives 0x06; a set memoryBit with a clear oldBit1 gives 0x04.
  auto decided = static_cast<std::uint8_t>(byte47 | kByte47Bit2);
  if (!memoryBit) return static_cast<std::uint8_t>(decided | kByte47Bit1);
  if (!oldBit1) return static_cast<std::uint8_t>(decided & ~kByte47Bit1);
  return decided;
}

std::array<std::uint8_t, 128> MergeFamily10Block(std::span<const std::uint8_t, 128> device,
                                                 std::span<const std::uint8_t, 128> image, bool memoryBit) {
  std::array<std::uint8_t, 128> block{};
  if (HasConfigSignature(device)) {
    std::ranges::copy(device, block.begin());
    MergeConfigBlock(block, image, ConfigMergeTable10);
  } else {
    std::ranges::copy(image, block.begin());
  }
  // Bit 1 is read from the block before merging, the device's when it is signed and otherwise the
  // image's, because the merge may already have replaced byte 47.
  const bool oldBit1 = ((HasConfigSignature(device) ? device : image)[kByte47] & kByte47Bit1) != 0;
  block[kByte47] = DecideByte47(block[kByte47], memoryBit, oldBit1);
  return block;
}

}  // namespace qfw
