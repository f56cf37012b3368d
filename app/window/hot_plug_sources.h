#pragma once
// The window's device-change events: the device stack's hot-plug events,
// looked at when their descriptor becomes readable (udev) or every
// kDeviceEventPoll (an emulated machine), each handed as its code to a
// handler on the event loop. A source that never has events is not looked
// at.

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "device/device_events.h"

namespace qfw {

using DeviceEventHandler = std::function<void(std::uint32_t code)>;

class HotPlugListener {
 public:
  HotPlugListener(DeviceEvents& events, DeviceEventHandler onEvent);
  ~HotPlugListener();
  HotPlugListener(const HotPlugListener&) = delete;
  HotPlugListener& operator=(const HotPlugListener&) = delete;

  // Hands every pending event to the handler, as the notifier or the timer
  // does.
  void Drain();

 private:
  DeviceEvents& events_;
  DeviceEventHandler onEvent_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer timer_;
};

}  // namespace qfw
