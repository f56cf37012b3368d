#include "device/read_reuse.h"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "device/command_codes.h"

namespace qfw {
namespace {

using namespace qfw::codes;

// Other reads: those that change nothing on the device, and the rest,
// which may (the reset and the SPI commands, which reach the flash chip,
// are data-in requests too).
enum class ReadKind { Identification, FlashBlock, FlashStatus, OtherRead, Other };

bool IsVendor(std::span<const std::uint8_t> cdb, std::initializer_list<std::uint8_t> subs) {
  return cdb[0] == kVendorOpcode && cdb[1] == kVendorGroup && std::ranges::find(subs, cdb[2]) != subs.end();
}

ReadKind KindOf(const ScsiRequest& request) {
  if (request.direction != DataDirection::In || request.cdb.size() != kCdbLength) return ReadKind::Other;
  const auto& cdb = request.cdb;
  if (cdb[0] == kInquiryOpcode) return ReadKind::Identification;
  if (cdb[0] == kChipInfoOpcode && cdb[1] == kChipInfoMagic0 && cdb[2] == kChipInfoMagic1) {
    return ReadKind::Identification;
  }
  if (cdb[0] == kBlockOpcode && cdb[11] == kReadFlashBlock) return ReadKind::FlashBlock;
  if (IsVendor(cdb, {kFlashStatus})) return ReadKind::FlashStatus;
  if (cdb[0] == kBlockOpcode && (cdb[11] == kIdentify || cdb[11] == kReadMemory)) return ReadKind::OtherRead;
  if (IsVendor(cdb, {kReadFlashKind, kReadChipCode, kSpiResponse, kFlashRead, kRomStatus, kRomRead})) {
    return ReadKind::OtherRead;
  }
  return ReadKind::Other;
}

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
  DeviceMemory& memory = devices_[path];
  if (Keepable(kind, memory.flashReady)) {
    const auto kept = std::ranges::find_if(memory.reads, [&](const KeptRead& read) {
      return std::ranges::equal(read.cdb, request.cdb) && read.data.size() == request.dataIn.size();
    });
    if (kept != memory.reads.end()) {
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
    memory.flashReady = result.transferred >= 1 && (request.dataIn[0] & 0x01) == 0;
    if (!memory.flashReady) {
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
