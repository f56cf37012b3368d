#pragma once
// SHA-256 (FIPS 180-4, computed by GLib) of a byte string, for the records that say which
// backup a file is.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qfw {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace qfw
