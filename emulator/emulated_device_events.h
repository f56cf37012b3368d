#pragma once
// The attach and detach events of an emulated machine's bridges as device
// events. The bus reports them when someone looks (EmulatedBus::Poll), so
// Next looks first, and a wait is a pause of kDeviceEventPoll on the clock
// followed by a look: a reset's re-attach is seen within a status poll's
// time of the moment the bridge is back.

#include <deque>

#include "device/clock.h"
#include "device/device_events.h"
#include "emulator/emulated_bus.h"

namespace qfw::emu {

class EmulatedDeviceEvents final : public DeviceEvents {
 public:
  // Becomes the bus's listener until it goes.
  EmulatedDeviceEvents(EmulatedBus& bus, Clock& clock);
  ~EmulatedDeviceEvents() override;
  EmulatedDeviceEvents(const EmulatedDeviceEvents&) = delete;
  EmulatedDeviceEvents& operator=(const EmulatedDeviceEvents&) = delete;

  std::optional<DeviceEvent> Next() override;
  void WaitForEvent(std::chrono::milliseconds limit) override;

 private:
  EmulatedBus& bus_;
  Clock& clock_;
  std::deque<DeviceEvent> pending_;
};

}  // namespace qfw::emu
