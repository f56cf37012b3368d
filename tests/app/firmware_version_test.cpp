// The firmware version text.

#include <gtest/gtest.h>

#include <array>

#include "app/firmware_version.h"

namespace qfw {
namespace {

// Builds 16 bytes of chip info: the two magic bytes at 0 and 1, a short version 2, 5 at bytes 6
// and 7, and a long version 1, 2, 3 at bytes 12 to 14.
std::array<std::uint8_t, 16> Info(std::array<std::uint8_t, 2> magic) {
  std::array<std::uint8_t, 16> info{};
  info[0] = magic[0];
  info[1] = magic[1];
  info[6] = 2;
  info[7] = 5;
  info[12] = 1;
  info[13] = 2;
  info[14] = 3;
  return info;
}

TEST(FirmwareVersion, LongFormFromThirteenBytes) {
  const auto info = Info({0xF4, 0xE7});
  EXPECT_EQ(VersionTextFromChipInfo(info, 16), "Ver 1.02.03");
  // 13 bytes reach index 12, the first long-version byte. With 12 bytes the text falls back to
  // bytes 6 and 7, giving "Ver 2.05".
  EXPECT_EQ(VersionTextFromChipInfo(info, 13), "Ver 1.02.03");
  EXPECT_EQ(VersionTextFromChipInfo(info, 12), "Ver 2.05");
}

TEST(FirmwareVersion, NumbersPrintUnsignedAndWide) {
  auto info = Info({0xF4, 0xE7});
  info[12] = 200;
  info[13] = 123;
  info[14] = 0;
  // 200 and 123 show that bytes print as unsigned values and that the two-digit padding does not
  // cut longer numbers.
  EXPECT_EQ(VersionTextFromChipInfo(info, 16), "Ver 200.123.00");
}

TEST(FirmwareVersion, WithoutMagicNoText) {
  // Zero magic bytes give empty text, even though the version bytes are set.
  EXPECT_EQ(VersionTextFromChipInfo(Info({0x00, 0x00}), 16), "");
}

TEST(FirmwareVersion, DefaultsByFamily) {
  EXPECT_EQ(DefaultVersionText(0), "00.00");
  // Family 0 gets "00.00", families 1, 2 and 4 get "02.00", and the families tried below get
  // "01.00".
  for (const int f : {1, 2, 4}) EXPECT_EQ(DefaultVersionText(static_cast<std::uint8_t>(f)), "02.00");
  for (const int f : {3, 10, 13, 18}) EXPECT_EQ(DefaultVersionText(static_cast<std::uint8_t>(f)), "01.00");
}

}  // namespace
}  // namespace qfw
