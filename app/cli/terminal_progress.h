#pragma once
// The terminal's reading of the progress model (device/progress_model.h):
// the bar of the progress display follows the stage, and each busy notice
// gets a line of its own.

#include <chrono>
#include <string>

#include "app/busy_notice.h"
#include "app/write_retry_text.h"
#include "app/cli/progress_display.h"
#include "device/progress_model.h"

namespace qfw::cli {

class TerminalProgress final : public ProgressListener {
 public:
  explicit TerminalProgress(ProgressDisplay& display) : display_(display) {}

  void OnStageBegun(const Progress& progress) override;
  void OnMoved(const Progress& progress) override;
  void OnBusy(const Progress& progress) override;
  void OnWriteRetry(const Progress& progress, const WriteRetry& retry) override;
  void OnStageEnded() override;

 private:
  ProgressDisplay& display_;
};

}  // namespace qfw::cli
