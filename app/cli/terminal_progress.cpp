/*
 * Passes progress-model events to the progress display: stage begin and end frame the bar, moves
 * redraw it, and busy states and write retries become notices.
 */
#include "app/cli/terminal_progress.h"

namespace qfw::cli {

void TerminalProgress::OnStageBegun(const Progress& progress) { display_.BeginStage(progress.stage); }

void TerminalProgress::OnMoved(const Progress& progress) {
  display_.Show(ActivityName(progress.activity), progress.Percent());
}

void TerminalProgress::OnBusy(const Progress& progress) { display_.Notice(BusyNoticeText(progress.busy)); }

// The retry notice draws on the retry alone.
void TerminalProgress::OnWriteRetry(const Progress& /*progress*/, const WriteRetry& retry) {
  display_.Notice(WriteRetryText(retry));
}

void TerminalProgress::OnStageEnded() { display_.EndStage(); }

}  // namespace qfw::cli
