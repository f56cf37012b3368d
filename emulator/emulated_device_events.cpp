/*
 * Turns the bus's attach and detach reports into queued arrival and removal events. Next polls the
 * bus only when the queue is empty, and WaitForEvent sleeps on the clock and then polls. The
 * destructor clears the bus listener so the bus never calls into a destroyed object.
 */
#include "emulator/emulated_device_events.h"

#include <algorithm>

namespace qfw::emu {

EmulatedDeviceEvents::EmulatedDeviceEvents(EmulatedBus& bus, Clock& clock) : bus_(bus), clock_(clock) {
  bus_.SetListener([this](const std::string& path, bool attached) {
    pending_.push_back({.code = attached ? kDeviceArrival : kDeviceRemoveComplete, .node = path});
  });
}

EmulatedDeviceEvents::~EmulatedDeviceEvents() { bus_.SetListener({}); }

std::optional<DeviceEvent> EmulatedDeviceEvents::Next() {
  if (pending_.empty()) bus_.Poll();
  if (pending_.empty()) return std::nullopt;
  DeviceEvent event = std::move(pending_.front());
  pending_.pop_front();
  return event;
}

void EmulatedDeviceEvents::WaitForEvent(std::chrono::milliseconds limit) {
  // The pause is capped at kDeviceEventPoll and is at least 1 ms, so a zero limit still moves the
  // clock forward.
  clock_.Sleep(std::max(std::chrono::milliseconds{1}, std::min(limit, kDeviceEventPoll)));
  bus_.Poll();
}

}  // namespace qfw::emu
