/*
 * Holds one Progress for the current stage and hands it to every listener on each change.
 * BeginStage resets it with the pass's byte total, and EndStage clears it. OnFlashCommand turns
 * completed flash commands into an activity and a byte count that restarts whenever the activity
 * changes. NoticeBusy and OnWriteRetry pass the current state on along with their own detail.
 */
#include "device/progress_model.h"

#include <algorithm>

namespace qfw {
namespace {

constexpr std::uint64_t kPercent = 100;

}  // namespace

std::string_view ActivityName(ProgressActivity activity) {
  switch (activity) {
    case ProgressActivity::Reading:
      return "reading";
    case ProgressActivity::Writing:
      return "writing";
    case ProgressActivity::Verifying:
      return "verifying";
    case ProgressActivity::Erasing:
      return "erasing";
    case ProgressActivity::None:
      break;
  }
  return "";
}

int Progress::Percent() const {
  if (bytesTotal == 0) return 0;
  // Widened to 64 bits so that bytesDone times 100 cannot overflow, then capped at 100: 3000 of
  // 4096 gives 73.
  return static_cast<int>(std::min<std::uint64_t>(kPercent, std::uint64_t{bytesDone} * kPercent / bytesTotal));
}

void ProgressModel::Listen(ProgressListener* listener) {
  if (listener != nullptr) listeners_.push_back(listener);
}

void ProgressModel::BeginStage(std::string_view stage, std::uint32_t bytesTotal) {
  // Replacing the whole Progress also drops the device and activity of the previous stage.
  current_ = Progress{};
  current_.stage = stage;
  current_.bytesTotal = bytesTotal;
  written_ = false;
  activityBytes_ = 0;
  for (ProgressListener* listener : listeners_) listener->OnStageBegun(current_);
}

void ProgressModel::EndStage() {
  for (ProgressListener* listener : listeners_) listener->OnStageEnded();
  current_ = Progress{};
}

void ProgressModel::NoticeBusy(std::chrono::milliseconds busy) {
  // A copy, so the busy time reaches only the listeners and current_.busy is left unchanged.
  Progress progress = current_;
  progress.busy = busy;
  for (ProgressListener* listener : listeners_) listener->OnBusy(progress);
}

void ProgressModel::OnWriteRetry(const std::string& /*path*/, const WriteRetry& retry) {
  for (ProgressListener* listener : listeners_) listener->OnWriteRetry(current_, retry);
}

ProgressActivity ProgressModel::ActivityOf(FlashActivity activity) const {
  switch (activity) {
    case FlashActivity::Read:
      // Within a stage that has written, every read counts as verifying.
      return written_ ? ProgressActivity::Verifying : ProgressActivity::Reading;
    case FlashActivity::Write:
      return ProgressActivity::Writing;
    case FlashActivity::Erase:
      return ProgressActivity::Erasing;
  }
  return ProgressActivity::None;
}

// Outside a stage flash commands move nothing: scans and listings read the
// flash without a bar.
void ProgressModel::OnFlashCommand(const std::string& path, const FlashCommand& command) {
  if (!current_.InStage() || !command.completed) return;
  if (command.activity == FlashActivity::Write) written_ = true;
  const ProgressActivity activity = ActivityOf(command.activity);
  // A new activity restarts the count: after writing 4096 bytes, a first verifying read of 512
  // shows 512, not 4608.
  if (activity != current_.activity) activityBytes_ = 0;
  activityBytes_ += command.length;
  // Capped at bytesTotal, so more bytes moved than a pass holds still show as a full pass.
  const auto done = static_cast<std::uint32_t>(std::min<std::uint64_t>(activityBytes_, current_.bytesTotal));
  // Listeners hear nothing when nothing they see has changed.
  if (activity == current_.activity && done == current_.bytesDone && path == current_.device) return;
  current_.device = path;
  current_.activity = activity;
  current_.bytesDone = done;
  for (ProgressListener* listener : listeners_) listener->OnMoved(current_);
}

}  // namespace qfw
