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

// How far the work on a device has come, for a program that reads it
// (--json): the stage and activity (empty outside a stage), the flash bytes
// of the pass so far and in all, and how long the device has been busy.
struct ProgressEvent {
  std::string device;
  std::string stage;
  std::string activity;
  std::uint32_t bytesDone = 0;
  std::uint32_t bytesTotal = 0;
  std::chrono::seconds busy{0};
};

class ProgressEvents {
 public:
  virtual ~ProgressEvents() = default;
  virtual void OnProgress(const ProgressEvent& event) = 0;
};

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

  // Where progress events go besides the display; nullptr: nowhere.
  void SetEvents(ProgressEvents* events) { events_ = events; }
  // The busy keep-alive's notice: on the display, and as an event.
  void NoticeBusy(std::chrono::milliseconds busy);

 private:
  void ShowTransfer(const std::string& path, const FlashTransfer& transfer);
  void Emit(std::chrono::milliseconds busy);

  ProgressDisplay& display_;
  KeepAliveClock& keepAlive_;
  ProgressEvents* events_ = nullptr;
  ProgressEvent last_;  // the stage's latest position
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
