/*
 * Turns hub events into a FlashWork record: writes and erases mark the flash changed, completed
 * non-empty writes merge into the written ranges, and each failure reason is kept once.
 */
#include "device/flash_work.h"

#include <algorithm>

namespace qfw {

void FlashWorkRecorder::OnFlashCommand(const std::string&, const FlashCommand& command) {
  if (command.activity == FlashActivity::Read) return;
  work_.flashChanged = true;
  if (command.activity == FlashActivity::Write && command.completed && command.length != 0) {
    AddWritten({command.address, command.length});
  }
}

void FlashWorkRecorder::OnFlashState(const std::string&, FlashState state) {
  // Each status read overwrites the flag, so a later Ready clears an earlier Busy.
  work_.flashStayedBusy = state == FlashState::Busy;
}

void FlashWorkRecorder::OnRequestFailed(const std::string&, TransportError error) {
  if (std::ranges::find(work_.failures, error) == work_.failures.end()) work_.failures.push_back(error);
}

// Joins range with every range it overlaps or touches.
void FlashWorkRecorder::AddWritten(FlashRange range) {
  std::uint64_t begin = range.address;
  std::uint64_t end = begin + range.length;
  std::vector<FlashRange> joined;
  for (const FlashRange& kept : work_.written) {
    const std::uint64_t keptEnd = std::uint64_t{kept.address} + kept.length;
    // Sums are taken in 64 bits so address plus length cannot wrap; touching counts as
    // overlapping, so kept {0, 0x100} and new {0x100, 0x80} become {0, 0x180}.
    if (keptEnd < begin || kept.address > end) {
      joined.push_back(kept);
      continue;
    }
    begin = std::min<std::uint64_t>(begin, kept.address);
    end = std::max(end, keptEnd);
  }
  joined.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin)});
  std::ranges::sort(joined, {}, &FlashRange::address);
  work_.written = std::move(joined);
}

}  // namespace qfw
