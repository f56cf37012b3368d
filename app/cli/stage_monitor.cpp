/*
 * Turns each observed request into keep-alive notes, stage failures, a flash-changed flag and
 * progress. BeginStage resets the stage's state. OnRequest passes completed flash transfers to
 * ShowTransfer, which updates the bar and emits an event when the position changes. EndStage
 * clears the position. NoticeBusy shows the busy notice and emits the last position with the busy
 * time.
 */
#include "app/cli/stage_monitor.h"

#include <algorithm>

namespace qfw::cli {
namespace {

constexpr std::uint64_t kPercent = 100;

std::string_view ActivityText(FlashActivity activity, bool written) {
  switch (activity) {
    case FlashActivity::Read:
      // Reads after a write in the same stage check that write, so they show as verifying.
      return written ? "verifying" : "reading";
    case FlashActivity::Write:
      return "writing";
    case FlashActivity::Erase:
      return "erasing";
  }
  return "";
}

}  // namespace

std::string BusyNoticeText(std::chrono::milliseconds busy) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(busy).count();
  return "device busy, do not unplug the bridge... (" + std::to_string(seconds) + " s)";
}

void StageMonitor::BeginStage(std::string_view label, std::uint32_t flashSize) {
  display_.BeginStage(label);
  last_ = ProgressEvent{.stage = std::string(label), .bytesTotal = flashSize};
  active_ = true;
  written_ = false;
  // At least 1, so the percentage never divides by zero.
  flashSize_ = std::max<std::uint32_t>(flashSize, 1);
  touched_ = false;
  activity_ = {};
  activityBytes_ = 0;
  failures_.clear();
  flashBusy_ = false;
}

void StageMonitor::EndStage() {
  display_.EndStage();
  active_ = false;
  last_ = ProgressEvent{};
}

void StageMonitor::NoticeBusy(std::chrono::milliseconds busy) {
  display_.Notice(BusyNoticeText(busy));
  Emit(busy);
}

void StageMonitor::Emit(std::chrono::milliseconds busy) {
  if (events_ == nullptr) return;
  ProgressEvent event = last_;
  event.busy = std::chrono::duration_cast<std::chrono::seconds>(busy);
  events_->OnProgress(event);
}

void StageMonitor::OnRequest(const std::string& path, const ScsiRequest& request, const ScsiResult& result) {
  if (const auto busy = FlashStatusBusy(request, result)) {
    if (*busy) {
      keepAlive_.NoteBusy(path);
    } else {
      keepAlive_.NoteReady();
    }
    // Only the latest status read counts, and a busy answer only when its request completed.
    if (active_) flashBusy_ = *busy && result.completed;
  }
  if (!active_) return;
  if (!result.completed && result.error != TransportError::None &&
      std::ranges::find(failures_, result.error) == failures_.end()) {
    failures_.push_back(result.error);
  }
  const auto transfer = DecodeFlashTransfer(request);
  // Set once a write or erase has opened, even when it failed, and cleared only by the next
  // BeginStage.
  if (transfer && transfer->activity != FlashActivity::Read && result.opened) touched_ = true;
  if (!transfer || !result.completed) return;
  ShowTransfer(path, *transfer);
}

// The bar and the events show how much of the flash the current activity
// has moved, from 0: a pass that starts high in the flash (the
// configuration block first) does not start the bar there.
void StageMonitor::ShowTransfer(const std::string& path, const FlashTransfer& transfer) {
  if (transfer.activity == FlashActivity::Write) written_ = true;
  const std::string_view activity = ActivityText(transfer.activity, written_);
  if (activity != activity_) {
    activity_ = activity;
    // A new activity restarts the count from 0, so reading back after a full write starts the bar
    // at 0%.
    activityBytes_ = 0;
  }
  activityBytes_ += transfer.length;
  // With flashSize_ 4096 and 1024 bytes moved, this gives 25. A pass moving more than the flash
  // size stays at 100.
  const auto percent = static_cast<int>(std::min<std::uint64_t>(kPercent, activityBytes_ * kPercent / flashSize_));
  display_.Show(activity, percent);
  const auto done = static_cast<std::uint32_t>(std::min<std::uint64_t>(activityBytes_, flashSize_));
  // An unchanged position emits nothing, so transfers past the cap send no repeated events.
  if (activity == last_.activity && done == last_.bytesDone && path == last_.device) return;
  last_.device = path;
  last_.activity = activity;
  last_.bytesDone = done;
  Emit(std::chrono::milliseconds{0});
}

}  // namespace qfw::cli
