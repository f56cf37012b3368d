#pragma once
// The commands the helper sends for a program: the rows of the command
// table, each with its own direction and data lengths, and nothing else. A
// READ or WRITE of the disk's sectors, or any other standard command, is
// refused, so root serves the bridge's own commands only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/pass_through.h"
#include "device/vendor_commands.h"

namespace qfw::helper {

// Why the command (its CDB, direction and data length) is not one the
// helper sends, or nothing when it is allowed; then FindVendorCommand gives
// its row.
std::optional<std::string> CommandRefusal(std::span<const std::uint8_t> cdb, DataDirection direction,
                                          std::size_t dataLength);

}  // namespace qfw::helper
