/*
 * Filters every request made during capture. A request reaches the inner pass-through only when
 * the vendor command table knows it, its direction matches the table's row, and it identifies or
 * reads (or is an SPI pass-through carrying one of the id opcodes), and when its data length fits
 * the row. A refused request gets an InvalidRequest result, and the first refusal is remembered
 * for the job's report.
 */
#include "app/cli/capture_guard.h"

#include <algorithm>
#include <array>

#include "device/bytes.h"

namespace qfw::cli {
namespace {

// The flash identification's SPI opcodes: they ask the chip for its ids.
constexpr std::array<std::uint8_t, 4> kIdOpcodes{0x9F, 0x90, 0xAB, 0x15};

// Where the SPI pass-through commands carry their opcode.
std::optional<std::size_t> OpcodeByte(VendorCommand command) {
  switch (command) {
    // These are offsets within the CDB. No other command carries an opcode chosen by the caller.
    case VendorCommand::SpiReadId3: return 4;
    case VendorCommand::SpiCommand: return 5;
    default: return std::nullopt;
  }
}

bool OnlyIdentifiesOrReads(const VendorCommandRow& row, std::span<const std::uint8_t> cdb) {
  if (row.effect == CommandEffect::Identifies || row.effect == CommandEffect::Reads) return true;
  const auto opcode = OpcodeByte(row.command);
  // Only the two pass-through commands get this far. Example: a SpiCommand whose CDB byte 5 is
  // 0x9F passes; one carrying any other opcode is refused.
  return opcode && std::ranges::find(kIdOpcodes, cdb[*opcode]) != kIdOpcodes.end();
}

}  // namespace

const VendorCommandRow* ReadingCommandOf(DataDirection direction, std::span<const std::uint8_t> cdb) {
  const VendorCommandRow* row = FindVendorCommand(cdb);
  if (row == nullptr || row->direction != direction || !OnlyIdentifiesOrReads(*row, cdb)) return nullptr;
  return row;
}

ScsiResult CaptureGuard::Execute(const std::string& path, const ScsiRequest& request) {
  const VendorCommandRow* row = ReadingCommandOf(request.direction, request.cdb);
  if (row != nullptr && RequestLengthFits(*row, request.cdb, request.DataLength())) return inner_.Execute(path, request);
  // Only the first refused request is kept; later refusals leave it unchanged.
  if (!refused_) {
    refused_ = std::string(request.direction == DataDirection::In ? "in " : "out ") + HexBytes(request.cdb) + " to " + path;
  }
  // opened false: the inner pass-through never received the request.
  return {.opened = false,
          .completed = false,
          .error = TransportError::InvalidRequest,
          .detail = "refused: capture sends only requests that identify or read"};
}

}  // namespace qfw::cli
