#pragma once
// The identification commands as scripted answers name them (their CDB
// prefixes), and the answers that name a chip.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qfw::test {

inline constexpr const char* kInquiry = "12";
inline constexpr const char* kIdentify = "df 10 00 00 02 00 00 00 00 00 00 ff";
inline constexpr const char* kChipInfo = "e0 f4 e7";
inline constexpr const char* kChipCode = "ff 04 30";
inline constexpr const char* kVariant = "df 10 00 00 04 00 fd b0";

// An INQUIRY answer whose bytes 36-39 hold code.
inline std::vector<std::uint8_t> InquiryWithCode(std::string_view code) {
  std::vector<std::uint8_t> data(40, ' ');
  data[0] = 0x00;
  std::copy(code.begin(), code.end(), data.begin() + 36);
  return data;
}

// A chip-information answer: the F4 E7 mark (unless magic is false), the
// USB id bytes from byte 2, the tag at bytes 8-10 and the revision
// character at byte 11.
inline std::vector<std::uint8_t> ChipInfoAnswer(const std::vector<std::uint8_t>& usbIds, std::string_view tag,
                                                char revision, bool magic = true) {
  std::vector<std::uint8_t> info(16, 0);
  if (magic) {
    info[0] = 0xF4;
    info[1] = 0xE7;
  }
  std::copy(usbIds.begin(), usbIds.end(), info.begin() + 2);
  std::copy(tag.begin(), tag.end(), info.begin() + 8);
  info[11] = static_cast<std::uint8_t>(revision);
  return info;
}

}  // namespace qfw::test
