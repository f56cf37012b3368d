// The checks an image passes before it is built in or sent to a device.

#include "flash/image_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "device/chip_family.h"
#include "tests/app/cli/cli_images.h"

namespace qfw {
namespace {

using cli::test::Bytes;
using cli::test::EmbeddedImage13;
using cli::test::OlderFlash13;
using cli::test::OtherImage13;

// One way of spoiling a valid image: apply changes the bytes in place, and says is a piece of text
// that the resulting problem must contain for the case to pass.
struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
  const char* says;  // part of the problem text
};

// A missing problem counts as not saying the part, so a damage case fails both when the check
// wrongly accepts the image and when it names another fault.
bool Says(const std::optional<std::string>& problem, const char* part) {
  return problem && problem->find(part) != std::string::npos;
}

// A family-10 image: a ConfigBlock signed at 126 and 127, then code.
Bytes Image10(std::size_t size = 0x9000) {
  // Every byte is 0x3C, so nothing but the two signature bytes looks like a ConfigBlock or a
  // marker. A size under 128 gets no signature at all.
  Bytes image(size, 0x3C);
  if (size >= 128) {
    image[126] = 'Q';
    image[127] = 'R';
  }
  return image;
}

TEST(Family13ImageCheckTest, AcceptsTheEmbeddedAndAnotherValidImage) {
  // Two different valid family-13 images must both pass, so the check cannot simply be comparing
  // the file with the embedded image.
  EXPECT_EQ(Family13ImageProblem(EmbeddedImage13()), std::nullopt);
  EXPECT_EQ(Family13ImageProblem(OtherImage13(7)), std::nullopt);
}

TEST(Family13ImageCheckTest, NamesWhatIsWrongWithAFile) {
  // The expected texts give the sizes: dropping one byte reports 49407, so a family-13 image is
  // exactly 49408 bytes. Both a changed code byte and a changed checksum byte must be reported as
  // "checksum".
  const std::vector<Damage> damages{
      {"too short", [](Bytes& b) { b.pop_back(); }, "49407 bytes"},
      {"a whole flash", [](Bytes& b) { b.resize(65536, 0); }, "65536 bytes"},
      {"empty", [](Bytes& b) { b.clear(); }, "0 bytes"},
      {"marker", [](Bytes& b) { b[0xBFF2] = 0x55; }, "marker"},
      {"tag of another chip", [](Bytes& b) { b[0xBFF6] = '1'; }, "tag"},
      {"tag without revision digit", [](Bytes& b) { b[0xBFF7] = 'x'; }, "tag"},
      {"code changed", [](Bytes& b) { b[0x2000] ^= 1; }, "checksum"},
      {"checksum changed", [](Bytes& b) { b[0xBFFF] ^= 1; }, "checksum"},
      {"configuration signature", [](Bytes& b) { b[0xC0FF] = 'r'; }, "signature"},
  };
  for (const Damage& damage : damages) {
    // Each damage starts from a fresh copy of the embedded image, so one case's change cannot hide
    // or cause another case's problem.
    Bytes image = EmbeddedImage13();
    damage.apply(image);
    const auto problem = Family13ImageProblem(image);
    // value_or prints "(none)" in the failure message when the check accepted the damaged image.
    EXPECT_TRUE(Says(problem, damage.says)) << damage.name << ": " << problem.value_or("(none)");
  }
}

TEST(Family13ImageCheckTest, TheBytesTheChecksumDoesNotCoverMayDiffer) {
  Bytes image = EmbeddedImage13();
  // Every bit of these two bytes is flipped, yet the image still passes, so neither byte takes
  // part in the checksum.
  image[0xBFFC] ^= 0xFF;
  image[0xC010] ^= 0xFF;  // the ConfigBlock
  EXPECT_EQ(Family13ImageProblem(image), std::nullopt);
}

TEST(Family10ImageCheckTest, SizeAndSignature) {
  struct Case {
    const char* name;
    Bytes image;
    const char* says;  // nullptr: valid
  };
  // Writing 'r' at 127 leaves 'Q' 'r' in place of 'Q' 'R', which the expected text reports as the
  // hex bytes 51 72.
  Bytes unsigned10 = Image10();
  unsigned10[127] = 'r';
  // The bounds are traced by size: 129 bytes is one byte of code after the 128-byte ConfigBlock
  // and passes. 128 bytes is a ConfigBlock alone and is refused. 65536 bytes passes, and 65537
  // bytes is refused as larger than the flash.
  const Case cases[] = {
      {"the smallest", Image10(129), nullptr},
      {"a whole flash", Image10(65536), nullptr},
      {"its ConfigBlock only", Image10(128), "it is 128 bytes; a QRS641 firmware image is longer than its 128-byte"},
      {"empty", Bytes{}, "it is 0 bytes"},
      {"longer than the flash", Image10(65537), "it is 65537 bytes; a QRS641 firmware image is at most 65536 bytes"},
      {"unsigned", unsigned10, "does not end with the signature \"QR\" at offsets 126 and 127 (found 51 72)"},
  };
  for (const Case& c : cases) {
    const auto problem = Family10ImageProblem(c.image);
    // A null says means the image must pass, and any problem at all fails the case.
    if (c.says == nullptr) {
      EXPECT_EQ(problem, std::nullopt) << c.name;
    } else {
      EXPECT_TRUE(Says(problem, c.says)) << c.name << ": " << problem.value_or("(none)");
    }
  }
}

// The family of a file comes from the checks; a file that is no image is
// judged as the family it looks most like, so the user hears the problem
// that matters.
TEST(FirmwareImageCheckTest, TellsTheFamilyOfAFile) {
  // The family is checked even for broken files, because the family the check settles on decides
  // which problem the user is shown.
  struct Case {
    const char* name;
    Bytes image;
    std::uint8_t family;
    const char* says;  // nullptr: valid
  };
  // Cutting one byte still leaves the file judged as family 13, so the size problem it reports is
  // the family-13 one: 49407 bytes.
  Bytes short13 = EmbeddedImage13();
  short13.pop_back();
  // A blank file of the family-13 size is judged as family 13 by its size and then fails at the
  // marker.
  Bytes blank13(kImageSize13, 0xFF);
  // The family-13 marker outweighs the family-10 signature: the file stays family 13, and the
  // flipped byte at 0x10 is reported as a checksum fault.
  Bytes damaged13 = EmbeddedImage13();
  damaged13[0x10] ^= 1;
  damaged13[126] = 'Q';  // signed like a family-10 image, but carrying the family-13 marker
  damaged13[127] = 'R';
  // The family-13 size alone does not make a file family 13; without the marker it is a valid
  // family-10 image.
  Bytes image10Sized13 = Image10(kImageSize13);
  const Case cases[] = {
      {"family 13", EmbeddedImage13(), kFamilyQrs642, nullptr},
      {"family 10", Image10(), kFamilyQrs641, nullptr},
      {"family 10 of the family-13 size", image10Sized13, kFamilyQrs641, nullptr},
      {"family 13 cut short", short13, kFamilyQrs642, "49407 bytes"},
      {"blank, family-13 size", blank13, kFamilyQrs642, "marker"},
      {"damaged family 13 signed at 126", damaged13, kFamilyQrs642, "checksum"},
      {"a few bytes", Bytes(100, 0x55), kFamilyQrs641, "100 bytes"},
      {"a whole flash", OlderFlash13(), kFamilyQrs642, "65536 bytes"},
  };
  for (const Case& c : cases) {
    // CheckFirmwareImage returns the family it judged together with an optional problem for that
    // family.
    const ImageCheck check = CheckFirmwareImage(c.image);
    EXPECT_EQ(check.family, c.family) << c.name;
    if (c.says == nullptr) {
      EXPECT_EQ(check.problem, std::nullopt) << c.name;
    } else {
      EXPECT_TRUE(Says(check.problem, c.says)) << c.name << ": " << check.problem.value_or("(none)");
    }
  }
}

TEST(FirmwareImageCheckTest, AnImageOfTheOtherFamilyIsNoImageForThisOne) {
  EXPECT_EQ(ImageProblemFor(EmbeddedImage13(), kFamilyQrs642), std::nullopt);
  EXPECT_EQ(ImageProblemFor(Image10(), kFamilyQrs641), std::nullopt);
  // A valid image of one family, asked about for the other family, gets a problem naming the
  // family it really belongs to.
  EXPECT_EQ(ImageProblemFor(EmbeddedImage13(), kFamilyQrs641), "it is a QRS642 firmware image");
  EXPECT_EQ(ImageProblemFor(Image10(), kFamilyQrs642), "it is a QRS641 firmware image");
  // Judged as another family, but broken for this one: this one's problem.
  EXPECT_TRUE(Says(ImageProblemFor(Bytes(100, 0x55), kFamilyQrs642), "a QRS642 firmware image is 49408 bytes"));
  Bytes marked10 = Image10(kImageSize13);
  // The family-13 marker is copied in at its offset, so a family-10 image of that size carries the
  // marker and is refused for family 10 with the offset 0xBFF0 in the text.
  std::ranges::copy(kMarker13, marked10.begin() + kMarkerOffset13);
  EXPECT_EQ(ImageProblemFor(marked10, kFamilyQrs641), "it carries the QRS642 firmware marker at 0xBFF0");
}

TEST(FlashImageCheckTest, Family13FlashNeedsSizeMarkerTagAndChecksum) {
  // FlashImageProblem takes the family as a plain number, and an older whole-flash dump of family
  // 13 passes it.
  EXPECT_EQ(FlashImageProblem(OlderFlash13(), 13), std::nullopt);
  // Cutting a flash dump down to 0xC100 bytes, the size of an image alone, is refused with that
  // size in the text, so a flash dump must be larger than an image.
  const std::vector<Damage> damages{
      {"image only", [](Bytes& b) { b.resize(0xC100); }, "49408 bytes"},
      {"blank", [](Bytes& b) { std::ranges::fill(b, 0xFF); }, "marker"},
      {"tag", [](Bytes& b) { b[0xBFF4] = '5'; }, "tag"},
      {"checksum", [](Bytes& b) { b[0x10] ^= 0x80; }, "checksum"},
  };
  for (const Damage& damage : damages) {
    Bytes flash = OlderFlash13();
    damage.apply(flash);
    const auto problem = FlashImageProblem(flash, 13);
    EXPECT_TRUE(Says(problem, damage.says)) << damage.name << ": " << problem.value_or("(none)");
  }
}

TEST(FlashImageCheckTest, Family10FlashNeedsItsSignatureAndFirmware) {
  // For family 10 a 65536-byte flash with 'Q' 'R' at 126 and 127 is enough to pass.
  Bytes flash(65536, 0x5A);
  flash[126] = 'Q';
  flash[127] = 'R';
  EXPECT_EQ(FlashImageProblem(flash, 10), std::nullopt);
  Bytes unsigned10 = flash;
  unsigned10[127] = 0;
  EXPECT_TRUE(Says(FlashImageProblem(unsigned10, 10), "signature"));
  // A flash that is signed but otherwise erased (0xFF) is refused as holding no firmware.
  Bytes empty10(65536, 0xFF);
  empty10[126] = 'Q';
  empty10[127] = 'R';
  EXPECT_TRUE(Says(FlashImageProblem(empty10, 10), "no firmware"));
}

TEST(FlashImageCheckTest, OtherFamiliesAreRefused) {
  // Family 6 is refused with its chip name, even for a flash that passes as family 13.
  EXPECT_TRUE(Says(FlashImageProblem(OlderFlash13(), 6), "QRB621"));
}

}  // namespace
}  // namespace qfw
