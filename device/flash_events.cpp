/*
 * Hands each flash event on to the hub's subscribers in the order they subscribed, and removes
 * subscriptions from the newest end, so a listener subscribed twice loses its latest subscription
 * first.
 */
#include "device/flash_events.h"

#include <algorithm>

namespace qfw {

void FlashEventHub::Unsubscribe(FlashEvents& events) {
  // The last subscription of events goes: subscriptions end in the reverse
  // order of their start.
  const auto last = std::ranges::find(subscribers_.rbegin(), subscribers_.rend(), &events);
  // std::next(last).base() turns the reverse iterator into the forward position of the found
  // entry; a listener that is not subscribed leaves the list unchanged.
  if (last != subscribers_.rend()) subscribers_.erase(std::next(last).base());
}

void FlashEventHub::OnFlashCommand(const std::string& path, const FlashCommand& command) {
  for (FlashEvents* events : subscribers_) events->OnFlashCommand(path, command);
}

void FlashEventHub::OnFlashState(const std::string& path, FlashState state) {
  for (FlashEvents* events : subscribers_) events->OnFlashState(path, state);
}

void FlashEventHub::OnRequestFailed(const std::string& path, TransportError error) {
  for (FlashEvents* events : subscribers_) events->OnRequestFailed(path, error);
}

void FlashEventHub::OnWriteRetry(const std::string& path, const WriteRetry& retry) {
  for (FlashEvents* events : subscribers_) events->OnWriteRetry(path, retry);
}

}  // namespace qfw
