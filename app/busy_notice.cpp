/*
 * Words the notice shown while a bridge stays busy.
 */
#include "app/busy_notice.h"

namespace qfw {

std::string BusyNoticeText(std::chrono::milliseconds busy) {
  // duration_cast truncates, so 7999 ms is shown as "7 s".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(busy).count();
  return "device busy, do not unplug the bridge... (" + std::to_string(seconds) + " s)";
}

}  // namespace qfw
