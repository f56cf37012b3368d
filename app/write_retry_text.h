#pragma once
// What the user is told when a write of the image has to be made again.

#include <string>

#include "device/flash_events.h"

namespace qfw {

// "verification failed at 0x0123; writing again (attempt 2 of 3)"
std::string WriteRetryText(const WriteRetry& retry);

}  // namespace qfw
