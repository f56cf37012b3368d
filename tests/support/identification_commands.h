#pragma once
// The CDB prefixes of the identification commands, as scripted answers name
// the commands they answer.

namespace qfw::test {

inline constexpr const char* kInquiry = "12";
inline constexpr const char* kIdentify = "df 10 00 00 02 00 00 00 00 00 00 ff";
inline constexpr const char* kChipInfo = "e0 f4 e7";
inline constexpr const char* kChipCode = "ff 04 30";
inline constexpr const char* kVariant = "df 10 00 00 04 00 fd b0";

}  // namespace qfw::test
