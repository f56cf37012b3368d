#pragma once
// What an update leaves in the 64 KiB flash of a QRS642 (family 13) or
// QRS641 (family 10), worked out without writing: the image with the
// device's configuration block merged in as the update merges it. verify
// compares a device's flash with it.

#include <cstdint>
#include <span>
#include <vector>

namespace qfw {

// current: the device's whole flash now (64 KiB). image: the image an
// update would write. memoryBit: family 10, the controller memory bit that
// decides bit 1 of byte 47 (update_run.h). The result is as long as the
// part of the flash the image makes up: a family-13 image ends with its
// configuration block at 0xC100 (the zeros an update writes after it are
// no part of it), a family-10 image where its file ends (the update keeps
// the device's flash after it). An image too short for its family yields
// nothing to compare with: an empty result.
std::vector<std::uint8_t> FlashAfterUpdate(std::uint8_t family, std::span<const std::uint8_t> current,
                                           std::span<const std::uint8_t> image, bool memoryBit);

struct FlashComparison {
  std::size_t differingBytes = 0;
  std::vector<std::uint32_t> firstDifferences;  // the first few differing offsets
};

// Where flash differs from expected, over the length of expected (a flash
// shorter than that differs in every byte it lacks).
FlashComparison CompareFlash(std::span<const std::uint8_t> flash, std::span<const std::uint8_t> expected,
                             std::size_t keepOffsets = 8);

}  // namespace qfw
