#pragma once
// What the commands did to a device's flash, told as they do it: a read, a
// write or an erase that reached the device, what a status read found, and
// why a request failed. The flash commands (device/commands.h) and the
// transport publish these facts through the transport's hub; the progress
// model (device/progress_model.h) and the record of a job's work
// (device/flash_work.h) are made of them, so nobody has to guess from the
// command bytes what a request was.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/pass_through.h"

namespace qfw {

enum class FlashActivity : std::uint8_t { Read, Write, Erase };

// One read, write or erase of the flash that reached the device.
struct FlashCommand {
  FlashActivity activity = FlashActivity::Read;
  std::uint32_t address = 0;  // 0 for a chip erase
  std::uint32_t length = 0;   // the bytes the request carried; 0 for an erase
  // The request went through; that alone does not prove the controller
  // did what it was asked.
  bool completed = false;
  bool operator==(const FlashCommand&) const = default;
};

// What a flash status read found.
enum class FlashState : std::uint8_t {
  Ready,
  Busy,      // the flash said busy, or the read completed without a status byte
  NoAnswer,  // the read did not go through
};

// Why a write-and-verify attempt failed, told before the next attempt.
enum class AttemptFailure : std::uint8_t {
  Write,     // a write request did not go through
  ReadBack,  // the read-back did not go through
  Compare,   // the read-back differs from the image
};

// An attempt failed and the next one follows.
struct WriteRetry {
  AttemptFailure failure = AttemptFailure::Compare;
  std::uint32_t firstDifference = 0;  // with Compare: the first address that differs
  int nextAttempt = 2;                // 2 or 3
  int attempts = 3;
};

class FlashEvents {
 public:
  virtual ~FlashEvents() = default;
  virtual void OnFlashCommand(const std::string& /*path*/, const FlashCommand& /*command*/) {}
  virtual void OnFlashState(const std::string& /*path*/, FlashState /*state*/) {}
  // A request to path did not go through, and why (never None).
  virtual void OnRequestFailed(const std::string& /*path*/, TransportError /*error*/) {}
  // A write-and-verify attempt failed, and the image is written again.
  virtual void OnWriteRetry(const std::string& /*path*/, const WriteRetry& /*retry*/) {}
};

// Hands every event on to its subscribers, in the order they subscribed.
class FlashEventHub final : public FlashEvents {
 public:
  void Subscribe(FlashEvents& events) { subscribers_.push_back(&events); }
  void Unsubscribe(FlashEvents& events);

  void OnFlashCommand(const std::string& path, const FlashCommand& command) override;
  void OnFlashState(const std::string& path, FlashState state) override;
  void OnRequestFailed(const std::string& path, TransportError error) override;
  void OnWriteRetry(const std::string& path, const WriteRetry& retry) override;

 private:
  std::vector<FlashEvents*> subscribers_;
};

// Hears a hub's events for as long as it lives.
class FlashEventSubscription {
 public:
  FlashEventSubscription(FlashEventHub& hub, FlashEvents& events) : hub_(hub), events_(events) {
    hub_.Subscribe(events_);
  }
  ~FlashEventSubscription() { hub_.Unsubscribe(events_); }
  FlashEventSubscription(const FlashEventSubscription&) = delete;
  FlashEventSubscription& operator=(const FlashEventSubscription&) = delete;

 private:
  FlashEventHub& hub_;
  FlashEvents& events_;
};

}  // namespace qfw
