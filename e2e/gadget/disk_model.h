#pragma once
// The disk behind the bridge as the kernel's disk driver sees it: a small
// read-only disk, blank or holding an image (a file system, say), that
// answers the commands sd sends while it settles on a new device (TEST UNIT
// READY, MODE SENSE, READ CAPACITY, READ ...). The bridge's own commands,
// INQUIRY among them, are not its business.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "e2e/gadget/sense.h"

namespace qfw::e2e {

// How a command ended: the bytes its data phase moved, and the sense of a
// CHECK CONDITION.
struct CommandAnswer {
  std::size_t transferred = 0;
  std::optional<Sense> checkCondition;
};

class DiskModel {
 public:
  static constexpr std::uint32_t kBlockSize = 512;

  // A blank disk: it reads as zeros.
  explicit DiskModel(std::uint32_t blockCount) : contents_(std::size_t{blockCount} * kBlockSize) {}
  // A disk holding image, padded with zeros to whole blocks.
  explicit DiskModel(std::vector<std::uint8_t> image);

  // Whether the command with this operation code is the disk's to answer.
  static bool Handles(std::uint8_t opcode);

  // Answers one of the commands Handles() accepts.
  CommandAnswer Answer(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn) const;

 private:
  CommandAnswer ModeSense6(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn) const;
  CommandAnswer ModeSense10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn) const;
  CommandAnswer ReadCapacity10(std::span<std::uint8_t> dataIn) const;
  CommandAnswer Read10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn) const;

  std::uint32_t BlockCount() const { return static_cast<std::uint32_t>(contents_.size() / kBlockSize); }

  std::vector<std::uint8_t> contents_;
};

}  // namespace qfw::e2e
