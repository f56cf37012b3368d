#pragma once
// When a program sends its requests through the privileged helper.

#include <cstdint>

namespace qfw::helper {

enum class HelperMode : std::uint8_t { Never, Auto, Always };

}  // namespace qfw::helper
