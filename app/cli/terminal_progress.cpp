#include "app/cli/terminal_progress.h"

namespace qfw::cli {

std::string BusyNoticeText(std::chrono::milliseconds busy) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(busy).count();
  return "device busy, do not unplug the bridge... (" + std::to_string(seconds) + " s)";
}

void TerminalProgress::OnStageBegun(const Progress& progress) { display_.BeginStage(progress.stage); }

void TerminalProgress::OnMoved(const Progress& progress) {
  display_.Show(ActivityName(progress.activity), progress.Percent());
}

void TerminalProgress::OnBusy(const Progress& progress) { display_.Notice(BusyNoticeText(progress.busy)); }

void TerminalProgress::OnStageEnded() { display_.EndStage(); }

}  // namespace qfw::cli
