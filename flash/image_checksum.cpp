/*
 * Computes the 16-bit checksum stored in family-13 images, and tells blank areas apart from
 * programmed ones.
 */
#include "flash/image_checksum.h"

#include <algorithm>

#include "device/bytes.h"

namespace qfw {
namespace {

constexpr std::uint16_t FeedNibble(std::uint16_t crc, std::uint32_t nibble) {
  const std::uint32_t wide = crc;
  const std::uint32_t t = ((wide >> 12) ^ nibble) & 0xFU;
  return static_cast<std::uint16_t>((wide << 4) ^ (t << 12) ^ (t << 5) ^ t);
}

}  // namespace

std::uint16_t ImageCrc16(std::span<const std::uint8_t> data, std::uint16_t initial) {
  std::uint16_t crc = initial;
  // Words are read little-endian and fed high nibble first, so bytes 01 02 03 04 feed
  // 0,4,0,3,0,2,0,1. One to three trailing bytes are never fed.
  for (std::size_t offset = 0; offset + 4 <= data.size(); offset += 4) {
    const std::uint32_t word = GetLe32(data.subspan(offset).first<4>());
    for (int shift = 28; shift >= 0; shift -= 4) {
      crc = FeedNibble(crc, (word >> shift) & 0xF);
    }
  }
  return crc;
}

bool IsBlankArea(std::span<const std::uint8_t> data) {
  // An empty span counts as blank.
  return std::ranges::all_of(data, [](std::uint8_t b) { return b == 0x00 || b == 0xFF; });
}

}  // namespace qfw
