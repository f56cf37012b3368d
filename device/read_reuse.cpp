/*
 * Sits in front of a pass-through and, while on, answers repeated identification reads from copies
 * kept per device path, and repeated flash block reads as well while the last status said ready. A
 * kept read matches on the whole CDB and the data length; its bytes go into the caller's buffer
 * and its stored result is returned. A failing request, or one that may change the device, wipes
 * that path's memory, and a busy status drops the kept block reads.
 */
#include "device/read_reuse.h"

#include <algorithm>
#include <span>

#include "device/command_codes.h"
#include "device/vendor_commands.h"

namespace qfw {
namespace {

using namespace qfw::codes;

// Other reads: those that change nothing on the device, and the rest,
// which may (the command table says which).
enum class ReadKind { Identification, FlashBlock, FlashStatus, OtherRead, Other };

ReadKind KindOf(const ScsiRequest& request) {
  const VendorCommandRow* row = FindVendorCommand(request.cdb);
  // An unknown command, or either side not being data-in, is treated as a request that may change
  // the device.
  if (row == nullptr || request.direction != DataDirection::In || row->direction != DataDirection::In) {
    return ReadKind::Other;
  }
  if (row->command == VendorCommand::ReadFlashBlock) return ReadKind::FlashBlock;
  if (row->command == VendorCommand::FlashStatus) return ReadKind::FlashStatus;
  switch (row->effect) {
    case CommandEffect::Identifies: return ReadKind::Identification;
    case CommandEffect::Reads: return ReadKind::OtherRead;
    case CommandEffect::Changes:
    case CommandEffect::Resets: return ReadKind::Other;
  }
  return ReadKind::Other;
}

// Block reads count only while the last status said ready; no other kind is ever kept.
bool Keepable(ReadKind kind, bool flashReady) {
  return kind == ReadKind::Identification || (kind == ReadKind::FlashBlock && flashReady);
}

}  // namespace

void ReadReuse::Stop() {
  on_ = false;
  devices_.clear();
}

ScsiResult ReadReuse::Execute(const std::string& path, const ScsiRequest& request) {
  if (!on_) return inner_.Execute(path, request);
  const ReadKind kind = KindOf(request);
  // operator[] gives a path empty memory on its first request.
  DeviceMemory& memory = devices_[path];
  if (Keepable(kind, memory.flashReady)) {
    const auto kept = std::ranges::find_if(memory.reads, [&](const KeptRead& read) {
      return std::ranges::equal(read.cdb, request.cdb) && read.data.size() == request.dataIn.size();
    });
    if (kept != memory.reads.end()) {
      // The match checked that the sizes are equal, so the copy fits the caller's buffer.
      std::ranges::copy(kept->data, request.dataIn.begin());
      ++reused_;
      return kept->result;
    }
  }
  ScsiResult result = inner_.Execute(path, request);
  if (!result.completed || kind == ReadKind::Other) {
    // A request that may change the device, or that failed: anything may
    // have changed, the device itself included.
    memory = {};
    return result;
  }
  if (kind == ReadKind::FlashStatus) {
    // Bit 0 of the first status byte set means busy, and an answer with no bytes also counts as
    // not ready.
    memory.flashReady = result.transferred >= 1 && (request.dataIn[0] & 0x01) == 0;
    if (!memory.flashReady) {
      // Kept block reads are found by the first CDB byte being kBlockOpcode.
      std::erase_if(memory.reads, [](const KeptRead& read) { return read.cdb[0] == kBlockOpcode; });
    }
    return result;
  }
  if (Keepable(kind, memory.flashReady)) {
    KeptRead read{.data = std::vector<std::uint8_t>(request.dataIn.begin(), request.dataIn.end()), .result = result};
    std::ranges::copy(request.cdb, read.cdb.begin());
    memory.reads.push_back(std::move(read));
  }
  return result;
}

}  // namespace qfw
