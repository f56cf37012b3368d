#pragma once
// The one gate every request of `capture` passes: it lets through only the
// requests that identify a bridge or read from it, and refuses every other
// (not opened, nothing reaches the device). Which requests those are is
// learnt from the command builders themselves: each reading builder is run
// twice with different arguments against a catcher, and the CDB bytes that
// stay the same are its fixed bytes; a request passes when its direction
// and every fixed byte of one builder's CDB match.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/cdb.h"
#include "device/pass_through.h"

namespace qfw::cli {

// One reading command's shape: its direction, its bytes and which of them
// are fixed.
struct ReadingShape {
  std::string_view name;
  DataDirection direction = DataDirection::In;
  Cdb bytes{};
  std::array<bool, kCdbLength> fixed{};
};

// The shapes of every command that only identifies or reads.
const std::vector<ReadingShape>& ReadingShapes();
// The shape the request matches; nothing: it may change the device.
const ReadingShape* ReadingShapeOf(DataDirection direction, std::span<const std::uint8_t> cdb);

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
