/*
 * Answers a small set of SCSI disk commands from an in-memory image kept in whole 512-byte blocks.
 * Answer first checks that the opcode is one of the disk's and that the CDB has at least its
 * group's minimum length, then dispatches; commands without data answer GOOD with nothing moved.
 * The mode and capacity replies go through Give, which moves no more than the reply, the host's
 * allocation length and the data-in buffer all allow. READ(10) copies from the image. A failure
 * carries sense data in place of data.
 */
#include "e2e/gadget/disk_model.h"

#include <algorithm>
#include <array>

#include "device/bytes.h"

namespace qfw::e2e {
namespace {

constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kModeSense6 = 0x1A;
constexpr std::uint8_t kPreventAllowMediumRemoval = 0x1E;
constexpr std::uint8_t kReadCapacity10 = 0x25;
constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kSynchronizeCache10 = 0x35;
constexpr std::uint8_t kModeSense10 = 0x5A;

// Handles searches this list; every other opcode is answered with the invalid-opcode sense.
constexpr std::array kDiskOpcodes{kTestUnitReady, kModeSense6, kPreventAllowMediumRemoval, kReadCapacity10,
                                  kRead10, kSynchronizeCache10, kModeSense10};

// Fixed minimum CDB lengths by group: 6 bytes for 0x00-0x1F, 10 for 0x20-0x5F.
std::size_t MinimumCdbLength(std::uint8_t opcode) { return opcode < 0x20 ? 6 : 10; }

// Big-endian: 2047 is written as 00 00 07 FF.
void PutBe32(std::span<std::uint8_t, 4> out, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
}

std::uint32_t GetBe32(std::span<const std::uint8_t, 4> in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

// Copies what the host asked for (allocation length and data phase) of an answer.
CommandAnswer Give(std::span<const std::uint8_t> answer, std::size_t allocation, std::span<std::uint8_t> dataIn) {
  // A 4-byte MODE SENSE(6) header with allocation 192 and a 255-byte buffer moves 4 bytes; an
  // allocation of 0 moves none.
  const std::size_t length = std::min({answer.size(), allocation, dataIn.size()});
  std::copy_n(answer.begin(), length, dataIn.begin());
  return CommandAnswer{.transferred = length};
}

CommandAnswer Fail(const Sense& sense) { return CommandAnswer{.checkCondition = sense}; }

}  // namespace

DiskModel::DiskModel(std::vector<std::uint8_t> image) : contents_(std::move(image)) {
  // Rounds up to whole blocks: a 1000-byte image becomes 1024 bytes, two blocks.
  contents_.resize((contents_.size() + kBlockSize - 1) / kBlockSize * kBlockSize, 0);
}

bool DiskModel::Handles(std::uint8_t opcode) {
  return std::find(kDiskOpcodes.begin(), kDiskOpcodes.end(), opcode) != kDiskOpcodes.end();
}

CommandAnswer DiskModel::Answer(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn) const {
  // An empty CDB or a foreign opcode gets the invalid-opcode sense before any byte past cdb[0] is
  // read.
  if (cdb.empty() || !Handles(cdb[0])) {
    return Fail(kInvalidOpcode);
  }
  // This makes the handlers' fixed indexes (byte 4 of a 6-byte CDB, bytes 2-8 of a 10-byte one)
  // lie inside the CDB.
  if (cdb.size() < MinimumCdbLength(cdb[0])) {
    return Fail(kInvalidFieldInCdb);
  }
  switch (cdb[0]) {
    case kModeSense6:
      return ModeSense6(cdb, dataIn);
    case kModeSense10:
      return ModeSense10(cdb, dataIn);
    case kReadCapacity10:
      return ReadCapacity10(dataIn);
    case kRead10:
      return Read10(cdb, dataIn);
    default:
      return CommandAnswer{};  // no data, nothing to do: GOOD
  }
}

// The mode parameter header alone: no block descriptors, no pages (the
// driver then assumes a write-through cache), not write protected.
CommandAnswer DiskModel::ModeSense6(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn) const {
  // The first byte, mode data length 3, counts the header's bytes after itself.
  const std::array<std::uint8_t, 4> header{3, 0x00, 0x00, 0x00};
  return Give(header, cdb[4], dataIn);
}

CommandAnswer DiskModel::ModeSense10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn) const {
  // Mode data length 6 in bytes 0-1 counts the six bytes after those two; the allocation length
  // comes from CDB bytes 7-8.
  const std::array<std::uint8_t, 8> header{0, 6, 0x00, 0x00, 0, 0, 0, 0};
  return Give(header, GetBe16(cdb.subspan<7, 2>()), dataIn);
}

CommandAnswer DiskModel::ReadCapacity10(std::span<std::uint8_t> dataIn) const {
  std::array<std::uint8_t, 8> capacity{};
  // The last LBA, then the block size: 2048 blocks give 00 00 07 FF and 00 00 02 00.
  PutBe32(std::span(capacity).first<4>(), BlockCount() - 1);
  PutBe32(std::span(capacity).last<4>(), kBlockSize);
  // The full 8 bytes are passed as the allocation, so only the data-in buffer can shorten the
  // reply.
  return Give(capacity, capacity.size(), dataIn);
}

CommandAnswer DiskModel::Read10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn) const {
  const std::uint64_t first = GetBe32(cdb.subspan<2, 4>());
  const std::uint64_t count = GetBe16(cdb.subspan<7, 2>());
  // Summed in 64 bits, so a first LBA near 2^32 cannot wrap. On 2048 blocks, first 2047 with count
  // 1 passes; count 2 fails.
  if (first + count > BlockCount()) {
    return Fail(kLbaOutOfRange);
  }
  // A shorter data phase gets only the leading bytes; a count of 0 moves nothing and still
  // succeeds.
  const std::size_t length = std::min<std::size_t>(count * kBlockSize, dataIn.size());
  std::copy_n(contents_.begin() + static_cast<std::ptrdiff_t>(first * kBlockSize), length, dataIn.begin());
  return CommandAnswer{.transferred = length};
}

}  // namespace qfw::e2e
