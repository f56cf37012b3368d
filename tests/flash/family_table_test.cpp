// The table of chip families against the behaviour: every family is found
// by each way it names itself, gets its revision by its own rule, and takes
// the update path its row gives.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "device/chip_family.h"
#include "device/chip_identification.h"
#include "flash/image_assembly.h"
#include "flash/whole_flash.h"
#include "tests/support/identification_commands.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Device path handed to every identification and probe call in this file.
const std::string kPath = "/dev/sg2";

using test::kChipCode;
using test::kChipInfo;
using test::kIdentify;
using test::kInquiry;
using test::kVariant;
using test::ChipInfoAnswer;
using test::InquiryWithCode;

// Two bytes of a USB id from its four hex digits ("3C5B": 3C 5B).
Bytes IdBytes(std::string_view hex) {
  // Each half is parsed as base-16 by std::stoi, so a non-hex digit throws and a string shorter
  // than four characters fails in substr.
  return {static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(0, 2)), nullptr, 16)),
          static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2, 2)), nullptr, 16))};
}

// Failure messages show the family and the revision apart, not one packed id.
std::string ChipIdText(ChipId id) {
  return "family " + std::to_string(ChipFamilyOf(id)) + " revision " + std::to_string(ChipRevisionOf(id));
}

// Each Identify call builds a new Transport over the current driver_. Assigning a fresh
// ScriptedPassThrough to driver_ therefore drops every scripted answer before the next case.
class FamilyWalk : public testing::Test {
 protected:
  ChipId Identify() {
    Transport transport(driver_);
    return IdentifyChip({transport, host_.host}, kPath);
  }
  // The revision rules beyond the family's own route answer nothing.
  void QuietRevisionRules() {
    // Refusing these commands keeps a family's row from being settled by a route other than the
    // one under test.
    driver_.Refuse(kChipCode);
    driver_.Refuse(kVariant);
  }

  test::ScriptedPassThrough driver_;
  test::FakeHost host_;
};

// Every family is found by its INQUIRY code, by its chip-information tag,
// by its chip code, by its identify bits and by its USB ids, whichever it
// has, and every family but the unknown chip has one at least.
TEST_F(FamilyWalk, EveryFamilyIsFoundByEachOfItsNames) {
  // Starts at 1 because family 0 is what a silent device yields (see the next test), and it has no
  // names to walk.
  for (std::uint8_t family = 1; family < kFamilyCount; ++family) {
    const ChipFamilyRow& row = ChipFamilyFacts(family);
    SCOPED_TRACE(std::string(row.name));
    int routes = 0;
    // Counts the route, checks the family, then resets driver_ so the next route starts from an
    // empty script.
    const auto found = [&](const char* route) {
      ++routes;
      EXPECT_EQ(ChipFamilyOf(Identify()), family) << route;
      driver_ = test::ScriptedPassThrough();
    };
    if (!row.inquiryCode.empty()) {
      driver_.Answer(kInquiry, InquiryWithCode(row.inquiryCode));
      driver_.Answer(kChipInfo, ChipInfoAnswer({0x1D, 0x6B, 0x06, 0x42}, row.tag, '1'));
      QuietRevisionRules();
      found("INQUIRY code");
    }
    if (!row.tag.empty()) {
      // A blank INQUIRY code and zero identify bits leave only the chip-information tag to name
      // the family.
      driver_.Answer(kInquiry, InquiryWithCode("    "));
      driver_.Answer(kIdentify, {0x00, 0x00});
      driver_.Answer(kChipInfo, ChipInfoAnswer({0x1D, 0x6B, 0x06, 0x42}, row.tag, '1'));
      QuietRevisionRules();
      found("chip-information tag");
    }
    if (row.chipCode) {
      // INQUIRY fails outright here, and the chip code is the row's prefix followed by '1' and
      // filler, cut to 8 bytes; a prefix "XYZ" gives "XYZ1zzzz".
      driver_.Refuse(kInquiry);
      const std::string code = std::string(row.chipCode->prefix) + "1zzzzzzz";
      driver_.Answer(kChipCode, Bytes(code.begin(), code.begin() + 8));
      found("chip code");
    }
    if (row.identifyBits) {
      driver_.Answer(kInquiry, InquiryWithCode("    "));
      // The bits go into the top three bits of the first byte: bits 3 gives 0x60.
      driver_.Answer(kIdentify, {static_cast<std::uint8_t>(*row.identifyBits << 5), 0x00});
      driver_.Answer(kChipInfo, Bytes(16, 0x00));  // no chip-information magic
      QuietRevisionRules();
      found("identify bits");
    }
    if (row.usbIds) {
      // Vendor bytes then product bytes, four in all, stand in place of the fixed id bytes the
      // other routes send.
      Bytes ids = IdBytes(row.usbIds->vendor);
      const Bytes product = IdBytes(row.usbIds->product);
      ids.insert(ids.end(), product.begin(), product.end());
      driver_.Answer(kInquiry, InquiryWithCode("    "));
      driver_.Answer(kIdentify, {0x00, 0x00});
      driver_.Answer(kChipInfo, ChipInfoAnswer(ids, "999", '1'));
      QuietRevisionRules();
      found("USB ids");
    }
    // Fails for a row that lists no way to recognise it.
    EXPECT_GT(routes, 0) << "a family nothing identifies";
  }
}

TEST_F(FamilyWalk, ADeviceThatAnswersNothingIsTheUnknownChip) {
  // Every request fails, so no route can name a family.
  driver_.SetHandler([](const test::RecordedRequest&, std::span<std::uint8_t>) { return test::Failed(); });
  EXPECT_EQ(Identify(), 0);
  // The unknown chip's facts sit one past the last family index, at kFamilyCount.
  EXPECT_EQ(ChipName(0), ChipFamilyFacts(kFamilyCount).name);
}

// The revision by the family's own rule, from a device that names itself by
// its INQUIRY code.
TEST_F(FamilyWalk, EveryFamilyReadsItsRevisionByItsRule) {
  for (std::uint8_t family = 1; family < kFamilyCount; ++family) {
    const ChipFamilyRow& row = ChipFamilyFacts(family);
    // Only families named by an INQUIRY code can be reached this way.
    if (row.inquiryCode.empty()) continue;
    SCOPED_TRACE(std::string(row.name));
    const auto fresh = [&] {
      driver_ = test::ScriptedPassThrough();
      driver_.Answer(kInquiry, InquiryWithCode(row.inquiryCode));
    };
    fresh();
    // Expected: ChipInfoDigit rows read the '2' from chip information; rows with a variant
    // revision take that value instead, since the second assignment overrides the first; all
    // others read 0.
    driver_.Answer(kChipCode, Bytes{'z', 'z', 'z', 'z', 'z', '3', 'z', 'z'});  // moves no device
    driver_.Answer(kChipInfo, ChipInfoAnswer({}, row.tag, '2'));
    driver_.Answer(kVariant, {0x00, 0xB4, 0x00, 0x00});
    std::uint8_t expected = 0;
    if (row.revision == RevisionSource::ChipInfoDigit) expected = 2;
    if (row.variantRevision) expected = *row.variantRevision;
    const ChipId found = Identify();
    EXPECT_EQ(found, MakeChipId(family, expected)) << ChipIdText(found);

    fresh();
    // With chip code and variant refused, ChipInfoDigit rows read the '1', and the rest fall back
    // to revisionWithoutChipCode or 0.
    driver_.Refuse(kChipCode);
    driver_.Refuse(kVariant);
    driver_.Answer(kChipInfo, ChipInfoAnswer({}, row.tag, '1'));
    expected = row.revision == RevisionSource::ChipInfoDigit ? 1 : row.revisionWithoutChipCode.value_or(0);
    EXPECT_EQ(Identify(), MakeChipId(family, expected)) << "without chip code or variant";

    if (row.chipCode) {
      fresh();
      const std::string code = std::string(row.chipCode->prefix) + "2zzzzzzz";
      driver_.Answer(kChipCode, Bytes(code.begin(), code.begin() + 8));
      // The revision character is byte 5 of the chip code, computed on 8 bits.
      const auto c = static_cast<std::uint8_t>(code[5]);
      EXPECT_EQ(Identify(), MakeChipId(family, static_cast<std::uint8_t>(c - 0x2F))) << "by chip code";
    }
  }
}

// The four bytes a family's block-command probe reads when the firmware
// takes the block commands, or when it does not.
Bytes ProbeAnswer(const BlockCommandProbe& probe, bool takes) {
  // Each probed byte is set to its low bound, which counts as accepting. For a refusal, the first
  // byte is moved just outside its range: low - 1, or high + 1 when low is 0 (low 0, high 7 gives
  // 8). Indexes must be below 4, and bytes must be non-empty.
  Bytes memory(4, 0x00);
  for (const ByteWithin& b : probe.bytes) memory[b.index] = b.low;
  const ByteWithin& first = probe.bytes[0];
  if (!takes) memory[first.index] = static_cast<std::uint8_t>(first.low > 0 ? first.low - 1 : first.high + 1);
  return memory;
}

std::string ProbeCdb(const BlockCommandProbe& probe) {
  std::array<char, 64> text{};
  // Address 0x505E renders as "df 10 00 00 04 00 50 5e", the high byte first.
  std::snprintf(text.data(), text.size(), "df 10 00 00 04 00 %02x %02x", (probe.address >> 8) & 0xFFu,
                probe.address & 0xFFu);
  return text.data();
}

TEST(FamilyUpdatePath, EveryFamilyTakesTheBlockCommandsAsItsRowSays) {
  // Starts at 0, so the unknown chip's row is held to its update path too.
  for (std::uint8_t family = 0; family < kFamilyCount; ++family) {
    const ChipFamilyRow& row = ChipFamilyFacts(family);
    SCOPED_TRACE(std::string(row.name));
    for (const bool probed : {false, true}) {
      test::ScriptedPassThrough driver;
      driver.Answer(ProbeCdb(row.blockProbe), ProbeAnswer(row.blockProbe, probed));
      Transport transport(driver);
      EXPECT_EQ(ProbeBlockCommandSupport(transport, kPath, family), probed) << "the probe itself";
      // Clearing the request log makes the counts below see only what UsesBlockCommands sends.
      driver.Clear();
      const bool uses = UsesBlockCommands(transport, kPath, MakeChipId(family, 0));
      switch (row.update) {
        case UpdatePath::None:
          EXPECT_FALSE(uses);
          EXPECT_FALSE(BlockCommandsServe(MakeChipId(family, 0), probed));
          break;
        case UpdatePath::BlockCommands:
          EXPECT_TRUE(uses);
          // A family that always takes them must be decided without sending the probe.
          EXPECT_EQ(driver.Requests().size(), 0u) << "asked although it always takes them";
          EXPECT_TRUE(BlockCommandsServe(MakeChipId(family, 0), probed));
          break;
        case UpdatePath::ProbedBlockCommands:
          EXPECT_EQ(uses, probed);
          // A probed family sends exactly the one probe read.
          EXPECT_EQ(driver.Requests().size(), 1u);
          EXPECT_EQ(BlockCommandsServe(MakeChipId(family, 0), probed), probed);
          break;
      }
    }
  }
}

TEST(FamilyUpdatePath, TheVariantRevisionTakesTheBlockCommandsUnprobed) {
  int variants = 0;
  for (std::uint8_t family = 0; family < kFamilyCount; ++family) {
    const ChipFamilyRow& row = ChipFamilyFacts(family);
    if (!row.variantRevision) continue;
    ++variants;
    SCOPED_TRACE(std::string(row.name));
    test::ScriptedPassThrough driver;
    driver.Answer(ProbeCdb(row.blockProbe), ProbeAnswer(row.blockProbe, false));
    Transport transport(driver);
    // The variant revision uses the block commands with no request, even though the scripted probe
    // answer refuses them; the next revision up does not.
    const ChipId variant = MakeChipId(family, *row.variantRevision);
    EXPECT_TRUE(UsesBlockCommands(transport, kPath, variant));
    EXPECT_EQ(driver.Requests().size(), 0u);
    EXPECT_TRUE(BlockCommandsServe(variant, false));
    const ChipId other = MakeChipId(family, static_cast<std::uint8_t>(*row.variantRevision + 1));
    EXPECT_FALSE(UsesBlockCommands(transport, kPath, other));
    EXPECT_FALSE(BlockCommandsServe(other, false));
  }
  // Fails if no row has a variant revision.
  EXPECT_GT(variants, 0);
}

TEST(FamilyUpdatePath, OnlyUpdatedFamiliesCarryImagesAndConfigBlocks) {
  for (std::uint8_t family = 0; family < kFamilyCount; ++family) {
    const ChipFamilyRow& row = ChipFamilyFacts(family);
    SCOPED_TRACE(std::string(row.name));
    // An updated family must have both an image type and a non-empty config block; only updated
    // families may reset after an update.
    EXPECT_EQ(IsUpdatedFamily(family), !row.imageType.empty());
    EXPECT_EQ(IsUpdatedFamily(family), row.configBlock.size != 0);
    EXPECT_TRUE(!row.resetsAfterUpdate || IsUpdatedFamily(family));
  }
}

}  // namespace
}  // namespace qfw
