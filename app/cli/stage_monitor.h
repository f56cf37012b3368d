#pragma once
// Watches every request of a command. Flash status reads tell the busy
// keep-alive whether the device is busy, in every command (scans, listings
// and the stages alike). Within one stage of device work (saving a backup,
// updating, restoring), flash reads and writes move the progress display,
// and failed requests are collected, so the outcome can say why.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/flash_activity.h"
#include "app/cli/keep_alive_clock.h"
#include "app/cli/progress_display.h"

namespace qfw::cli {

// "device busy, do not unplug the bridge... (7 s)"
std::string BusyNoticeText(std::chrono::milliseconds busy);

class StageMonitor final : public RequestObserver {
 public:
  StageMonitor(ProgressDisplay& display, KeepAliveClock& keepAlive) : display_(display), keepAlive_(keepAlive) {}

  // flashSize: the bytes a full pass reads or writes (the percentage's 100).
  void BeginStage(std::string_view label, std::uint32_t flashSize);
  void EndStage();

  // Why requests of the stage failed, each kind once, in order of appearance.
  const std::vector<TransportError>& Failures() const { return failures_; }
  // The last flash status read of the stage found the flash busy: it never
  // became ready.
  bool FlashStayedBusy() const { return flashBusy_; }
  // A write or erase of the stage reached the device (it was opened and
  // sent, whatever its result): the flash may have changed.
  bool FlashTouched() const { return touched_; }

  void OnRequest(const std::string& path, const ScsiRequest& request, const ScsiResult& result) override;

 private:
  void ShowTransfer(const FlashTransfer& transfer);

  ProgressDisplay& display_;
  KeepAliveClock& keepAlive_;
  bool active_ = false;
  bool written_ = false;
  bool flashBusy_ = false;
  bool touched_ = false;
  std::uint32_t flashSize_ = 1;
  std::string_view activity_;         // what the bar shows now
  std::uint64_t activityBytes_ = 0;  // moved by it so far
  std::vector<TransportError> failures_;
};

}  // namespace qfw::cli
