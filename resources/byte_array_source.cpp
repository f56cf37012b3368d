/*
 * Emits bytes as C++ array source text, sixteen per line, each an uppercase two-digit hex literal
 * with a trailing comma.
 */
#include "resources/byte_array_source.h"

#include <array>
#include <cstdio>
#include <string>

namespace qfw {
namespace {

constexpr std::size_t kBytesPerLine = 16;

}  // namespace

void WriteByteArray(std::ostream& out, std::string_view name, std::span<const std::uint8_t> bytes) {
  out << "constexpr std::array<std::uint8_t, " << bytes.size() << "> " << name << "{\n";
  for (std::size_t offset = 0; offset < bytes.size(); offset += kBytesPerLine) {
    std::string line = "   ";
    for (std::size_t i = offset; i < bytes.size() && i < offset + kBytesPerLine; ++i) {
      std::array<char, 8> byte{};
      // Each entry takes six characters plus the terminator, so eight bytes suffice.
      std::snprintf(byte.data(), byte.size(), " 0x%02X,", bytes[i]);
      line += byte.data();
    }
    out << line << '\n';
  }
  out << "};\n";
}

}  // namespace qfw
