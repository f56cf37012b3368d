#pragma once
// What the user is told while a bridge stays busy.

#include <chrono>
#include <string>

namespace qfw {

// "device busy, do not unplug the bridge... (7 s)"
std::string BusyNoticeText(std::chrono::milliseconds busy);

}  // namespace qfw
