#pragma once
// The gadget's file descriptors are owned as the platform layer owns its own.

#include "platform/unique_fd.h"

namespace qfw::e2e {

using qfw::UniqueFd;

}  // namespace qfw::e2e
