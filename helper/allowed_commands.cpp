/*
 * Decides whether the helper may send a request. It checks, in order, the CDB length, the data
 * length, the command table row, its direction and its length form, and returns the first reason
 * for refusal in words, or nothing.
 */
#include "helper/allowed_commands.h"

#include "device/bytes.h"
#include "device/cdb.h"
#include "helper/helper_protocol.h"

namespace qfw::helper {
namespace {

const char* DirectionName(DataDirection direction) {
  return direction == DataDirection::In ? "data-in" : "data-out";
}

std::string Named(std::span<const std::uint8_t> cdb, const VendorCommandRow& row) {
  return "command " + HexBytes(cdb) + " (" + std::string(row.name) + ")";
}

}  // namespace

std::optional<std::string> CommandRefusal(std::span<const std::uint8_t> cdb, DataDirection direction,
                                          std::size_t dataLength) {
  // The size and data-length checks come before the table lookup, so they apply to any CDB, known
  // or not.
  if (cdb.size() != kCdbLength) {
    return "a CDB of " + std::to_string(cdb.size()) + " bytes is not a bridge command";
  }
  if (dataLength > kMaxDataLength) {
    return "command " + HexBytes(cdb) + " with " + std::to_string(dataLength) + " bytes of data is over the " +
           std::to_string(kMaxDataLength) + " a bridge command moves";
  }
  const VendorCommandRow* row = FindVendorCommand(cdb);
  if (row == nullptr) return "command " + HexBytes(cdb) + " is not one of the bridge's commands";
  if (direction != row->direction) {
    return Named(cdb, *row) + " goes " + DirectionName(row->direction) + ", not " + DirectionName(direction);
  }
  // RequestLengthFits judges the length against both the row and the CDB, so a known command can
  // still be refused for a length this program does not send.
  if (!RequestLengthFits(*row, cdb, dataLength)) {
    return Named(cdb, *row) + " with " + std::to_string(dataLength) +
           " bytes of data is not a form this program sends";
  }
  return std::nullopt;
}

}  // namespace qfw::helper
