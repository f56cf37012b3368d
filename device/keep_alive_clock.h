#pragma once
// A clock that tells the user, while a device stays busy, that the program
// is alive. The flash-ready polls, erases and fixed pauses all wait through
// the host's clock, so every Sleep looks at how long the device has been
// busy: after `after` of busy time the notify function is called with that
// time, and then every `every` while the device stays busy, so the user
// keeps hearing that the bridge is busy and must stay plugged in.
//
// The busy time runs from the first sign of it (a flash status read that
// says busy, or gets no answer) until a status read finds the flash ready;
// a request under way counts too, for as long as it blocks in the driver.
// It hears the status reads from the transport's flash events.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "device/clock.h"
#include "device/flash_events.h"

namespace qfw {

inline constexpr std::chrono::milliseconds kBusyNoticeAfter{2000};
inline constexpr std::chrono::milliseconds kBusyNoticeEvery{5000};

class KeepAliveClock final : public Clock, public FlashEvents {
 public:
  using Notify = std::function<void(std::chrono::milliseconds busy)>;

  KeepAliveClock(Clock& inner, Notify notify, std::chrono::milliseconds after = kBusyNoticeAfter,
                 std::chrono::milliseconds every = kBusyNoticeEvery)
      : inner_(inner), notify_(std::move(notify)), after_(after), every_(every) {}

  std::chrono::milliseconds Now() const override { return inner_.Now(); }
  void Sleep(std::chrono::milliseconds duration) override;

  // A status read of device's flash said busy (or got no answer). The busy
  // time goes on if it already runs for that device; it starts again for
  // another device.
  void NoteBusy(const std::string& device);
  // A status read found the flash ready: the busy time ends.
  void NoteReady();
  // A status read: busy or unanswered notes busy, ready notes ready.
  void OnFlashState(const std::string& device, FlashState state) override;

  // A request to device is under way, and has ended. Until it ends, the
  // busy time runs at least from its start.
  void RequestStarted(const std::string& device);
  void RequestEnded();
  // The request under way waits for something other than the device (a
  // lock another program holds): that time is no busy time. Once it
  // proceeds to the device, its time counts from then.
  void RequestWaits();
  void RequestProceeds();

  // The request under way waits for the user (the helper's authorisation),
  // not for a device: no notices until ResumeRequest, from which the
  // request's busy time starts again.
  void HoldRequest() { held_ = true; }
  void ResumeRequest();

  // Calls notify when the busy time asks for a notice now. Sleep does this
  // after every pause; a watchdog calls it while a request blocks.
  void Check();

 private:
  // When the current busy time began, if it runs.
  std::optional<std::chrono::milliseconds> BusySince() const;

  Clock& inner_;
  Notify notify_;
  const std::chrono::milliseconds after_;
  const std::chrono::milliseconds every_;
  std::string busyDevice_;
  std::optional<std::chrono::milliseconds> busySince_;
  std::optional<std::chrono::milliseconds> requestSince_;
  bool requestWaits_ = false;
  std::optional<std::chrono::milliseconds> lastNotice_;
  bool held_ = false;
};

}  // namespace qfw
