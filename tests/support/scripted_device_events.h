#pragma once
// Device events a test hands out: each falls due at a time of the manual
// clock, and a wait sleeps on that clock until the next one is due or its
// limit has passed.

#include <chrono>
#include <map>
#include <optional>

#include "device/device_events.h"
#include "tests/support/fake_host.h"

namespace qfw::test {

class ScriptedDeviceEvents final : public DeviceEvents {
 public:
  explicit ScriptedDeviceEvents(ManualClock& clock) : clock_(clock) {}

  // The event is pending from at on.
  void Add(DeviceEvent event, std::chrono::milliseconds at = {}) { due_.emplace(at, std::move(event)); }

  std::optional<DeviceEvent> Next() override {
    if (due_.empty() || due_.begin()->first > clock_.Now()) return std::nullopt;
    DeviceEvent event = std::move(due_.begin()->second);
    due_.erase(due_.begin());
    return event;
  }
  void WaitForEvent(std::chrono::milliseconds limit) override {
    ++waits;
    const auto wake = due_.empty() ? clock_.Now() + limit : std::min(clock_.Now() + limit, due_.begin()->first);
    if (wake > clock_.Now()) clock_.Sleep(wake - clock_.Now());
  }

  int waits = 0;

 private:
  ManualClock& clock_;
  std::multimap<std::chrono::milliseconds, DeviceEvent> due_;
};

}  // namespace qfw::test
