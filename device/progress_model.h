#pragma once
// The one account of how far the work on a device has come: the stage of
// the work, what the flash is doing and how many of the stage's bytes it
// has moved, and how long the device has been busy. The flash commands feed
// it (device/flash_events.h); the displays read it: a terminal's bar, the
// JSON progress events.
//
// A stage is one pass of work over a flash ("Updating", "Saving the former
// flash"). Within it, what the flash does is read, write, verify (a read
// after a write of the stage) or erase; the bytes count from 0 each time
// that changes, so a pass that starts high in the flash (the configuration
// block first) does not start the bar there.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/flash_events.h"

namespace qfw {

enum class ProgressActivity : std::uint8_t { None, Reading, Writing, Verifying, Erasing };

// "reading", "writing", "verifying", "erasing"; empty for None.
std::string_view ActivityName(ProgressActivity activity);

struct Progress {
  std::string device;  // the device of the latest flash command; empty before the first
  std::string stage;   // empty outside a stage
  ProgressActivity activity = ProgressActivity::None;
  std::uint32_t bytesDone = 0;   // moved by the current activity, at most bytesTotal
  std::uint32_t bytesTotal = 0;  // the bytes of a whole pass
  std::chrono::milliseconds busy{0};  // how long the device has been busy, with a busy notice

  bool InStage() const { return !stage.empty(); }
  // bytesDone of bytesTotal, 0 to 100.
  int Percent() const;
};

class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual void OnStageBegun(const Progress& /*progress*/) {}
  // The activity, the bytes done or the device changed.
  virtual void OnMoved(const Progress& /*progress*/) {}
  // The device has been busy for progress.busy: the user should hear that
  // the program is alive.
  virtual void OnBusy(const Progress& /*progress*/) {}
  // An attempt to write and verify the image failed; it is written again.
  virtual void OnWriteRetry(const Progress& /*progress*/, const WriteRetry& /*retry*/) {}
  virtual void OnStageEnded() {}
};

class ProgressModel final : public FlashEvents {
 public:
  // Listeners hear every change, in the order they were added; nullptr is
  // no listener.
  void Listen(ProgressListener* listener);

  // bytesTotal: what a whole pass reads or writes (the 100 %).
  void BeginStage(std::string_view stage, std::uint32_t bytesTotal);
  void EndStage();
  void NoticeBusy(std::chrono::milliseconds busy);

  const Progress& Current() const { return current_; }

  void OnFlashCommand(const std::string& path, const FlashCommand& command) override;
  void OnWriteRetry(const std::string& path, const WriteRetry& retry) override;

 private:
  ProgressActivity ActivityOf(FlashActivity activity) const;

  std::vector<ProgressListener*> listeners_;
  Progress current_;
  bool written_ = false;             // the stage has written: reads verify
  std::uint64_t activityBytes_ = 0;  // moved by the current activity, uncapped
};

}  // namespace qfw
