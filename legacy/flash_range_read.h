#pragma once
// Flash reads of any length with the simple read command. The SCSI generic
// driver behind usb-storage refuses a single transfer of 124 KiB or more
// (EINVAL), so a longer range is read in pieces of at most 64 KiB at
// consecutive addresses; up to 64 KiB it is one command, as always.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/transport.h"

namespace qfw {

inline constexpr std::size_t kMaxFlashReadLength = 64 * 1024;

// Fills buffer from flash address on; false at the first read that fails
// (nothing more is asked then).
bool ReadFlashRange(Transport& transport, const std::string& path, std::uint32_t address,
                    std::span<std::uint8_t> buffer);

}  // namespace qfw
