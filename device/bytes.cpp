/*
 * Formats bytes and numbers as hexadecimal text for messages and records.
 */
#include "device/bytes.h"

#include <array>
#include <cstdio>

namespace qfw {

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) {
      text.push_back(' ');
    }
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::string HexNumber(std::uint32_t value) {
  std::array<char, 16> text{};
  // %04X pads to four digits but never cuts, so 0x12345 keeps all five; a 32-bit value needs at
  // most 11 of the 16 bytes.
  std::snprintf(text.data(), text.size(), "0x%04X", static_cast<unsigned>(value));
  return text.data();
}

}  // namespace qfw
