/*
 * Sends one SCSI command per call through the pass-through driver and turns the driver's account
 * into a TransferResult. Both entry points build a ScsiRequest with the direction and a time-out.
 * A data phase of four bytes or more is handed on as the caller's buffer; a shorter one goes
 * through a zeroed four-byte local area, with a one-byte length widened to two. Finish is the last
 * step of every call: it stores the driver's result for LastResult and reports failed requests to
 * the flash event hub.
 */
#include "device/transport.h"

#include <algorithm>
#include <array>

namespace qfw {
namespace {

// Data phases shorter than this go through the bounce area.
constexpr std::size_t kBounceSize = 4;

}  // namespace

std::chrono::seconds DataOutTimeout(std::span<const std::uint8_t> cdb) {
  // The size check keeps cdb[2] from being read on a CDB of two bytes or fewer; such CDBs always
  // get the ordinary data-out time-out.
  return cdb.size() > 2 && cdb[2] == kLongTimeoutSubCommand ? kChipEraseTimeout : kDataOutTimeout;
}

// Only 1 is widened: 0, 2, 3 and 4 are asked as they are.
std::size_t RequestedLength(std::size_t dataLength) { return dataLength == 1 ? 2 : dataLength; }

TransferResult Transport::Finish(const std::string& path, ScsiResult result) {
  last_ = std::move(result);
  // Only a request that did not complete and carries a transport error reaches the hub; a
  // completed request is never reported, whatever its error field holds.
  if (!last_.completed && last_.error != TransportError::None) news_.OnRequestFailed(path, last_.error);
  TransferResult outcome;
  // A device that could not be opened yields ok=false with no transferred count, which tells it
  // apart from a failed request on an opened device, where transferred is set.
  if (!last_.opened) {
    return outcome;
  }
  outcome.ok = last_.completed;
  outcome.transferred = last_.transferred;
  return outcome;
}

TransferResult Transport::SendCommandIn(const std::string& path, std::span<const std::uint8_t> cdb,
                                        std::span<std::uint8_t> data) {
  ScsiRequest request{.direction = DataDirection::In, .cdb = cdb, .timeout = kDataInTimeout};
  if (data.size() >= kBounceSize) {
    request.dataIn = data;
    return Finish(path, driver_.Execute(path, request));
  }
  std::array<std::uint8_t, kBounceSize> bounce{};
  // A 1-byte read asks the device for 2 bytes of the area, but only data.size() bytes are copied
  // back.
  request.dataIn = std::span(bounce).first(RequestedLength(data.size()));
  ScsiResult result = driver_.Execute(path, request);
  // An opened device copies back even when the request failed; bytes the device did not write are
  // the area's zeros.
  if (result.opened) {
    std::copy_n(bounce.begin(), data.size(), data.begin());
  }
  return Finish(path, std::move(result));
}

TransferResult Transport::SendCommandOut(const std::string& path, std::span<const std::uint8_t> cdb,
                                         std::span<const std::uint8_t> data) {
  ScsiRequest request{.direction = DataDirection::Out, .cdb = cdb, .timeout = DataOutTimeout(cdb)};
  if (data.size() >= kBounceSize) {
    request.dataOut = data;
    return Finish(path, driver_.Execute(path, request));
  }
  std::array<std::uint8_t, kBounceSize> bounce{};
  // The caller's bytes go to the start of the zeroed area, so a 1-byte write sends that byte
  // followed by 0x00.
  std::copy(data.begin(), data.end(), bounce.begin());
  request.dataOut = std::span(bounce).first(RequestedLength(data.size()));
  return Finish(path, driver_.Execute(path, request));
}

}  // namespace qfw
