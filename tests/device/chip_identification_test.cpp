// Chip identification: every route to a family and the revision rules.

#include <gtest/gtest.h>

#include <functional>

#include "device/chip_identification.h"
#include "tests/support/identification_commands.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

using Bytes = std::vector<std::uint8_t>;
const std::string kPath = "/dev/sg2";

using test::kChipCode;
using test::kChipInfo;
using test::kIdentify;
using test::kInquiry;
using test::kVariant;
using test::ChipInfoAnswer;
using test::InquiryWithCode;

// Copies the characters without a terminator, so the chip code answers below are exactly eight
// bytes.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Describes one identification route. script says which commands the scripted driver answers or
// refuses, expected is the chip id, and messages is the number of error boxes.
struct IdentifyCase {
  const char* name;
  std::function<void(test::ScriptedPassThrough&)> script;
  ChipId expected;
  std::size_t messages = 0;
};

// Makes gtest print the case name instead of the raw struct in failure output.
void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.name; }

// Expected ids hold the family in the low byte and the revision in the high byte, as
// MakeChipId(13, 0) and the family-7 result 0x0107 show. For example, 0x090A is family 10 at
// revision 9.
const std::vector<IdentifyCase>& Cases() {
  using S = test::ScriptedPassThrough;
  static const std::vector<IdentifyCase> cases = {
      {"InquiryQ642", [](S& s) { s.Answer(kInquiry, InquiryWithCode("q642")); }, 0x000D},
      {"Q641Variant", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q641"));
         // A second byte of 0xB4 in the variant read raises the revision to 9. The value 0xB3 just
         // below it, or a refused read, leaves family 10 at revision 0.
         s.Answer(kVariant, {0x00, 0xB4, 0x00, 0x00});
       }, 0x090A},
      {"Q641BelowVariant", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q641"));
         s.Answer(kVariant, {0x00, 0xB3, 0x00, 0x00});
       }, 0x000A},
      {"Q641MemoryReadFails", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q641"));
         s.Refuse(kVariant);
       }, 0x000A},
      {"ChipInfoTag642", [](S& s) {
         // A blank inquiry code sends identification on to the chip info answer, whose tag and USB
         // ids then choose the family.
         s.Answer(kInquiry, InquiryWithCode("    "));
         s.Answer(kChipInfo, ChipInfoAnswer({0x1D, 0x6B, 0x06, 0x42}, "642", '1'));
       }, 0x010D},
      {"ChipInfoUsbIdsGiveFamily18", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("    "));
         s.Answer(kChipInfo, ChipInfoAnswer({0x3C, 0x5B, 0x7E, 0x12}, "642", '4'));
       }, 0x0012},
      {"UsbIdsAreMatchedAsUnpaddedHexText", [](S& s) {
         // 03 C5 and 07 E1 format as "3C5" and "7E1": not the family-18 ids.
         s.Answer(kInquiry, InquiryWithCode("    "));
         // Since the ids do not match, the tag "613" decides and gives family 3.
         s.Answer(kChipInfo, ChipInfoAnswer({0x03, 0xC5, 0x07, 0xE1}, "613", '0'));
       }, 0x0003},
      {"UnknownTagThenChipCodeDecides", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("    "));
         // With the unknown tag "999", the chip code "q614C1xx" gives family 4 at revision 2. An
         // unreadable chip code gives family 0 but keeps revision 3 from the chip info.
         s.Answer(kChipInfo, ChipInfoAnswer({0x1D, 0x6B, 0x06, 0x42}, "999", '3'));
         s.Answer(kChipCode, Text("q614C1xx"));
       }, 0x0204},
      {"UnknownTagKeepsRevisionFromChipInfo", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("    "));
         s.Answer(kChipInfo, ChipInfoAnswer({0x1D, 0x6B, 0x06, 0x42}, "999", '3'));
         s.Answer(kChipCode, Text("zzzzzzzz"));
       }, 0x0300},
      {"NoMagicIdentify60", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("    "));
         // Without the chip info magic, the first byte of the identify reply picks the family.
         // 0x60 gives 17, 0x00 gives 14, and 0xA0 gives 15.
         s.Answer(kIdentify, {0x60, 0x00});
         s.Answer(kChipInfo, ChipInfoAnswer({}, "", 0, false));
       }, 0x0011},
      {"NoMagicIdentify00", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("    "));
         s.Answer(kIdentify, {0x00, 0x00});
         s.Answer(kChipInfo, ChipInfoAnswer({}, "", 0, false));
       }, 0x000E},
      {"NoMagicIdentifyA0IgnoresBit7", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("    "));
         s.Answer(kIdentify, {0xA0, 0x00});
         s.Answer(kChipInfo, ChipInfoAnswer({}, "", 0, false));
       }, 0x000F},
      {"IdentifyWithoutDataIsNoAnswer", [](S& s) {
         // A plain USB disk completes every vendor command without data.
         s.Answer(kInquiry, InquiryWithCode("    "));
         // Empty answers count as no answer, so the id stays zero.
         s.Answer(kIdentify, {});
         s.Answer(kChipInfo, {});
       }, 0x0000},
      {"IdentifyFailsEndsBranch", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("    "));
         // A refused identify ends this branch with zero, even though a valid chip info answer is
         // scripted.
         s.Refuse(kIdentify);
         s.Answer(kChipInfo, ChipInfoAnswer({0x1D, 0x6B, 0x06, 0x42}, "642", '1'));
         s.Refuse(kChipCode);
       }, 0x0000},
      {"InquiryFailsChipCodeQ631A", [](S& s) {
         // When the inquiry fails, the chip code alone decides: "q631A2zz" gives family 11 at
         // revision 3.
         s.Refuse(kInquiry);
         s.Answer(kChipCode, Text("q631A2zz"));
       }, 0x030B},
      {"ChipCodeQ621ZeroRevisionCharacter", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q621"));
         // For the chip code q621, a zero byte in the sixth position gives revision 1, while the
         // character '1' there gives revision 2.
         s.Answer(kChipCode, Bytes{'q', '6', '2', '1', 'B', 0x00, 0, 0});
       }, 0x0106},
      {"ChipCodeQ621RevisionCharacter", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q621"));
         s.Answer(kChipCode, Text("q621B1zz"));
       }, 0x0206},
      {"Q611ChipCodeFails", [](S& s) {
         // If the chip code is refused, q611 keeps revision 1 and q613 gets revision 0. The chip
         // code "q614C0zz" moves a q611 inquiry to family 4.
         s.Answer(kInquiry, InquiryWithCode("q611"));
         s.Refuse(kChipCode);
       }, 0x0101},
      {"Q613ChipCodeFailsKeepsRevision", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q613"));
         s.Refuse(kChipCode);
       }, 0x0003},
      {"Q611MovedToFamily4ByChipCode", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q611"));
         s.Answer(kChipCode, Text("q614C0zz"));
       }, 0x0104},
      {"InquiryCodeIsCaseSensitive", [](S& s) {
         // The upper-case code "Q642" is not recognised, and with identify and chip code refused
         // the result is zero.
         s.Answer(kInquiry, InquiryWithCode("Q642"));
         s.Refuse(kIdentify);
         s.Refuse(kChipCode);
       }, 0x0000},
      {"Q622Revision2", [](S& s) {
         // For q622 the chip info revision character '2' gives revision 2. A '3', a chip info
         // without magic or a refused chip info each leave family 7 at revision 0 and show one
         // error box.
         s.Answer(kInquiry, InquiryWithCode("q622"));
         s.Answer(kChipInfo, ChipInfoAnswer({0x1D, 0x6B, 0x06, 0x22}, "622", '2'));
       }, 0x0207},
      {"Q622UnreadableRevisionTellsUser", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q622"));
         s.Answer(kChipInfo, ChipInfoAnswer({0x1D, 0x6B, 0x06, 0x22}, "622", '3'));
       }, 0x0007, 1},
      {"Q622ChipInfoWithoutMagicTellsUser", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q622"));
         s.Answer(kChipInfo, ChipInfoAnswer({}, "622", '1', false));
       }, 0x0007, 1},
      {"Q622ChipInfoFailsTellsUser", [](S& s) {
         s.Answer(kInquiry, InquiryWithCode("q622"));
         s.Refuse(kChipInfo);
       }, 0x0007, 1},
      {"NothingAnswers", [](S& s) { s.FailNextOpens(100); }, 0x0000},
  };
  return cases;
}

class IdentifyChipTest : public testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyChipTest, GivesChipId) {
  const IdentifyCase& c = GetParam();
  test::ScriptedPassThrough driver;
  c.script(driver);
  Transport transport(driver);
  test::FakeHost host;
  const Context context{transport, host.host};
  // Each case checks the id and that every box shown carries the expected error text, caption and
  // icon.
  EXPECT_EQ(IdentifyChip(context, kPath), c.expected);
  EXPECT_EQ(host.messages.shown.size(), c.messages);
  for (const auto& shown : host.messages.shown) {
    EXPECT_EQ(shown.text, "Get chip information fail !");
    EXPECT_EQ(shown.caption, "Error");
    EXPECT_EQ(shown.icon, MessageIcon::Error);
  }
}

// The name generator uses each case's name as its test name.
INSTANTIATE_TEST_SUITE_P(Routes, IdentifyChipTest, testing::ValuesIn(Cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Family 7 takes exactly two requests: the inquiry, then a 12-byte chip info read.
TEST(IdentifyChip, Family7ReadsTwelveBytesOfChipInfo) {
  test::ScriptedPassThrough driver;
  driver.Answer(kInquiry, InquiryWithCode("q622"));
  driver.Answer(kChipInfo, ChipInfoAnswer({}, "622", '1'));
  Transport transport(driver);
  test::FakeHost host;
  EXPECT_EQ(IdentifyChip({transport, host.host}, kPath), 0x0107);
  ASSERT_EQ(driver.Requests().size(), 2u);
  EXPECT_EQ(driver.Requests()[1].length, 12u);
}

// A recognised inquiry code settles the family with the single 40-byte inquiry, and no further
// request is sent.
TEST(IdentifyChip, InquiryCodeSkipsIdentifyAndChipInfo) {
  test::ScriptedPassThrough driver;
  driver.Answer(kInquiry, InquiryWithCode("q642"));
  Transport transport(driver);
  test::FakeHost host;
  (void)IdentifyChip({transport, host.host}, kPath);
  ASSERT_EQ(driver.Requests().size(), 1u);
  EXPECT_EQ(driver.Requests()[0].length, 40u);
}

// Only q642 and q641 count as supported. The variant answer lifts q641 to revision 9, and it is
// still supported.
TEST(IsSupportedFamily, OnlyFamilies10And13) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"q642", true}, {"q641", true}, {"q611", false}, {"q632", false}, {"    ", false}};
  for (const auto& [code, supported] : cases) {
    test::ScriptedPassThrough driver;
    driver.Answer(kInquiry, InquiryWithCode(code));
    driver.Answer(kVariant, {0x00, 0xB4, 0x00, 0x00});  // revision 9 still counts
    Transport transport(driver);
    test::FakeHost host;
    EXPECT_EQ(IsSupportedFamily({transport, host.host}, kPath), supported) << code;
  }
}

// Names are looked up by family. Families 0 and 19 have no name of their own and give "Unknown
// Chip".
TEST(ChipNameTable, NamesByFamily) {
  EXPECT_EQ(ChipName(13), "QRS642 Series");
  EXPECT_EQ(ChipName(10), "QRS641/642 Series");
  EXPECT_EQ(ChipName(18), "QR40612");
  EXPECT_EQ(ChipName(0), "Unknown Chip");
  EXPECT_EQ(ChipName(19), "Unknown Chip");
}

}  // namespace
}  // namespace qfw
