/*
 * Feeds device-change codes to a handler. They come from a socket notifier when the events have a
 * readable descriptor, and from a polling timer otherwise. A silent source gets neither.
 */
#include "app/window/hot_plug_sources.h"

namespace qfw {

HotPlugListener::HotPlugListener(DeviceEvents& events, DeviceEventHandler onEvent)
    : events_(events), onEvent_(std::move(onEvent)) {
  if (events_.Silent()) return;
  if (const auto fd = events_.ReadableFd()) {
    notifier_ = std::make_unique<QSocketNotifier>(*fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    return;
  }
  QObject::connect(&timer_, &QTimer::timeout, [this] { Drain(); });
  timer_.start(kDeviceEventPoll);
}

HotPlugListener::~HotPlugListener() = default;

void HotPlugListener::Drain() {
  // One wake-up hands over a whole burst of events, not just one.
  while (const auto event = events_.Next()) {
    onEvent_(event->code);
  }
}

}  // namespace qfw
