/*
 * Recognises the flash reads, writes, erases and status reads among SCSI requests by their 12-byte
 * command blocks. The block form keeps its function in the last byte and its address in bytes 8 to
 * 10. The vendor form keeps its sub-command in byte 2 and its address in bytes 3 to 5.
 * ObservingPassThrough wraps another PassThrough and shows each request and its result to an
 * observer before returning the result.
 */
#include "app/cli/flash_activity.h"

#include "device/command_codes.h"

namespace qfw::cli {
namespace {

constexpr std::size_t kCdbLength = 12;
constexpr std::size_t kBlockFunctionByte = 11;
constexpr std::size_t kBlockAddressByte = 8;   // A2 A1 A0
constexpr std::size_t kVendorAddressByte = 3;  // A2 A1 A0
constexpr std::uint8_t kFlashBusyBit = 0x01;

std::uint32_t Address24(std::span<const std::uint8_t> cdb, std::size_t first) {
  // Reads a big-endian 24-bit address: bytes 12 34 56 give 0x123456.
  return static_cast<std::uint32_t>(cdb[first] << 16 | cdb[first + 1] << 8 | cdb[first + 2]);
}

std::optional<FlashActivity> BlockActivity(std::uint8_t function) {
  if (function == codes::kReadFlashBlock) return FlashActivity::Read;
  if (function == codes::kWriteFlashBlock) return FlashActivity::Write;
  return std::nullopt;
}

std::optional<FlashActivity> VendorActivity(std::uint8_t subCommand) {
  switch (subCommand) {
    case codes::kFlashRead:
      return FlashActivity::Read;
    case codes::kFlashWrite:
      return FlashActivity::Write;
    case codes::kFlashChipErase:
    case codes::kFlashSectorErase:
      return FlashActivity::Erase;
    default:
      return std::nullopt;
  }
}

std::uint32_t Length(const ScsiRequest& request, FlashActivity activity) {
  // Erases carry no data, so their length is 0 whatever the request's data length.
  return activity == FlashActivity::Erase ? 0 : static_cast<std::uint32_t>(request.DataLength());
}

}  // namespace

std::optional<FlashTransfer> DecodeFlashTransfer(const ScsiRequest& request) {
  const auto cdb = request.cdb;
  // Any other block length is not a flash command, and the check also keeps the fixed byte indexes
  // below in range.
  if (cdb.size() != kCdbLength) return std::nullopt;
  if (cdb[0] == codes::kBlockOpcode) {
    const auto activity = BlockActivity(cdb[kBlockFunctionByte]);
    if (!activity) return std::nullopt;
    return FlashTransfer{*activity, Address24(cdb, kBlockAddressByte), Length(request, *activity)};
  }
  if (cdb[0] == codes::kVendorOpcode && cdb[1] == codes::kVendorGroup) {
    const auto activity = VendorActivity(cdb[2]);
    if (!activity) return std::nullopt;
    // A chip erase carries no address, so it is reported at address 0.
    const std::uint32_t address = cdb[2] == codes::kFlashChipErase ? 0 : Address24(cdb, kVendorAddressByte);
    return FlashTransfer{*activity, address, Length(request, *activity)};
  }
  return std::nullopt;
}

std::optional<bool> FlashStatusBusy(const ScsiRequest& request, const ScsiResult& result) {
  const auto cdb = request.cdb;
  if (cdb.size() != kCdbLength || cdb[0] != codes::kVendorOpcode || cdb[1] != codes::kVendorGroup ||
      cdb[2] != codes::kFlashStatus || request.direction != DataDirection::In) {
    return std::nullopt;
  }
  // A failed or empty status read counts as busy, so a caller waiting for ready never takes it as
  // ready.
  if (!result.completed || result.transferred == 0 || request.dataIn.empty()) return true;
  return (request.dataIn[0] & kFlashBusyBit) != 0;
}

ScsiResult ObservingPassThrough::Execute(const std::string& path, const ScsiRequest& request) {
  // The observer runs after the inner call and so sees the result; an exception from the inner
  // call skips the observer.
  ScsiResult result = inner_.Execute(path, request);
  observer_.OnRequest(path, request, result);
  return result;
}

}  // namespace qfw::cli
