#pragma once
// What the bridge's block write (DF .. FB) erases before it programs.

#include <cstdint>
#include <optional>

#include "emulator/serial_flash.h"

namespace qfw::emu {

// By the mode in bits 0-2 of the mode byte (CDB byte 1; bit 7 changes
// nothing): nothing for mode 0, the sector for 1 and 4, the block for 2 and
// 5, the whole chip for 3, 6 and 7 when the chunk starts at address 0.
std::optional<EraseUnit> BlockWriteErase(std::uint8_t modeByte, std::uint32_t address);

}  // namespace qfw::emu
