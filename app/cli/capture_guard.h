#pragma once
// The one gate every request of `capture` passes: it lets through only the
// requests that the command table says identify a bridge or read from it,
// and refuses every other (not opened, nothing reaches the device). The two
// SPI pass-through commands carry an opcode of the caller's to the flash
// chip, so the table counts them as changes; of those, the gate passes the
// chip's id queries alone, which the flash identification needs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/pass_through.h"
#include "device/vendor_commands.h"

namespace qfw::cli {

// The command the request is, when it only identifies or reads; nothing:
// it may change the device.
const VendorCommandRow* ReadingCommandOf(DataDirection direction, std::span<const std::uint8_t> cdb);

class CaptureGuard final : public PassThrough {
 public:
  explicit CaptureGuard(PassThrough& inner) : inner_(inner) {}
  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override;
  // The first request refused, as "out ff 04 13 ... to /dev/sg1".
  const std::optional<std::string>& Refused() const { return refused_; }

 private:
  PassThrough& inner_;
  std::optional<std::string> refused_;
};

}  // namespace qfw::cli
