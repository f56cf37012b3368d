/*
 * Splits a flash read into consecutive commands of at most kMaxFlashReadLength bytes, each filling
 * the next slice of the buffer at the matching flash address.
 */
#include "legacy/flash_range_read.h"

#include <algorithm>

#include "device/commands.h"

namespace qfw {

bool ReadFlashRange(Transport& transport, const std::string& path, std::uint32_t address,
                    std::span<std::uint8_t> buffer) {
  std::size_t offset = 0;
  // A do-while, so an empty buffer still sends one zero-length read; 150 KiB goes as 64, 64 and 22
  // KiB.
  do {
    const std::size_t length = std::min(kMaxFlashReadLength, buffer.size() - offset);
    const auto at = static_cast<std::uint32_t>(address + offset);
    if (!CmdFlashRead(transport, path, at, buffer.subspan(offset, length))) return false;
    offset += length;
  } while (offset < buffer.size());
  return true;
}

}  // namespace qfw
