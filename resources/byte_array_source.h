#pragma once
// Writes bytes as the definition of a C++ array, for the sources the build
// tools of this folder generate.

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

namespace qfw {

// "constexpr std::array<std::uint8_t, N> name{...};", sixteen bytes a line.
void WriteByteArray(std::ostream& out, std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace qfw
