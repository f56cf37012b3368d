// The embedded family-13 stand-in image and the store that carries it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "device/bytes.h"
#include "flash/embedded_image.h"
#include "flash/image_checksum.h"
#include "flash/image_layout.h"
#include "resources/embedded_resources.h"
#include "resources/family13_image.h"
#include "resources/supplied_images.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Views length bytes at offset as text without copying, so the view lives only as long as the
// image's storage; the caller keeps offset + length within the image.
std::string_view TextAt(std::span<const std::uint8_t> image, std::size_t offset, std::size_t length) {
  return {reinterpret_cast<const char*>(image.data() + offset), length};
}

// The text stored NUL-terminated at offset.
std::string_view CStringAt(std::span<const std::uint8_t> image, std::size_t offset) {
  const auto rest = image.subspan(offset);
  // If no zero byte follows offset, find yields rest.end() and the whole remainder is taken as the
  // text.
  const auto end = std::ranges::find(rest, 0);
  return TextAt(image, offset, static_cast<std::size_t>(end - rest.begin()));
}

TEST(Family13Image, HasTheFamily13Layout) {
  const auto image = Family13ImageBytes();
  // 49408 is 0xC100, so the image runs 256 bytes past 0xC000, which is the block the flash-layer
  // test below reads.
  ASSERT_EQ(image.size(), 49408u);
  EXPECT_EQ(Bytes(image.begin() + 0xBFF0, image.begin() + 0xBFF4), (Bytes{0x55, 0xAA, 0xAA, 0x55}));
  EXPECT_EQ(TextAt(image, 0xBFF4, 4), "6421");
  EXPECT_EQ(Bytes(image.begin() + 0xBFF8, image.begin() + 0xBFFE), Bytes(6, 0x00));
  EXPECT_EQ(GetBe16(image.subspan<0xBFFE, 2>()), 0x768Bu);
  // The stored value at 0xBFFE, read big-endian, must equal ImageCrc16 over the first 0xBFFC bytes
  // with 0 as its second argument, which ties the stored checksum to the contents.
  EXPECT_EQ(ImageCrc16(image.first(0xBFFC), 0), 0x768B);
}

TEST(Family13Image, ConfigBlockIsSignedAndNamesTheProduct) {
  // block is a span into the image, so the offsets given to CStringAt and TextAt below count from
  // the start of the config block.
  const auto block = Family13ImageBytes().subspan(kConfigOffset13, kConfigSize13);
  EXPECT_TRUE(HasConfigSignature(block));
  EXPECT_EQ(CStringAt(block, 0x10), "Quorell");
  EXPECT_EQ(CStringAt(block, 0x30), "QRS642 4-bay");
  EXPECT_EQ(TextAt(block, 0xCE, 2), "QR");
}

TEST(Family13Image, CodeAreaIsAMarkedStandIn) {
  const auto image = Family13ImageBytes();
  EXPECT_EQ(CStringAt(image, 0), "Quorell QRS642 stand-in image: not controller firmware");
  // The filler runs from 0x40 up to 0xBFEC, just short of the bytes checked at 0xBFF0.
  const auto filler = image.subspan(0x40, 0xBFEC - 0x40);
  EXPECT_FALSE(IsBlankArea(filler));
  // Filler, not a repeated pattern: most 16-byte rows differ from the next.
  std::size_t repeats = 0;
  // Each 16-byte row is compared with the next; the bound row + 32 keeps that second row inside
  // the filler, and the test wants no equal neighbours at all.
  for (std::size_t row = 0; row + 32 <= filler.size(); row += 16) {
    repeats += std::ranges::equal(filler.subspan(row, 16), filler.subspan(row + 16, 16)) ? 1U : 0U;
  }
  EXPECT_EQ(repeats, 0u);
}

// A build without supplied images: the stand-in, and nothing else.
TEST(EmbeddedResources, HoldsOnlyTheFamily13StandIn) {
  if (!SuppliedImages().empty()) GTEST_SKIP() << "this build carries supplied images";
  const EmbeddedResources store;
  const auto found = store.Find("QRS642", "FW6701");
  ASSERT_TRUE(found.has_value());
  // Comparing data pointers shows that Find returns a view of the embedded bytes, not a copy.
  EXPECT_EQ(found->data(), Family13ImageBytes().data());
  EXPECT_EQ(found->size(), 49408u);
  EXPECT_EQ(store.Origin("QRS642", "FW6701"), ResourceOrigin::StandIn);

  // Lookups are exact: other types, other versions, changed letter case and empty strings must all
  // miss.
  const std::pair<std::string_view, std::string_view> absent[] = {
      {"QRS641", "FW6701"}, {"QRS641", "FW1802"}, {"QRS641", "FW0255"}, {"QRS642", "FW0701"},
      {"FW", "FW614"},      {"FW", "FW621A"},     {"FW", "FW621B"},     {"qrs642", "FW6701"},
      {"QRS642", "fw6701"}, {"QRS642", ""},       {"", "FW6701"},
  };
  for (const auto& [type, name] : absent) {
    EXPECT_FALSE(store.Find(type, name).has_value()) << type << "/" << name;
  }
}

// Supplied images are found under their names; a supplied family-13 image
// takes the stand-in's place, a family-10 one leaves it.
TEST(EmbeddedResources, SuppliedImagesAndTheStandIn) {
  // Distinct fill bytes let each pointer comparison tell which buffer a lookup returned.
  const Bytes standIn(16, 0x5A);
  const Bytes image13(16, 0x13);
  const Bytes image10(16, 0x10);
  struct Case {
    const char* name;
    std::vector<SuppliedImage> supplied;
    bool standInStays;
  };
  const Case cases[] = {
      {"none", {}, true},
      {"family 10", {{"QRS641", "FW1802", image10}}, true},
      {"family 13 under another name", {{"QRS642", "FW7002", image13}}, false},
      {"both", {{"QRS642", "FW6701", image13}, {"QRS641", "FW0500", image10}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This constructor takes the supplied list and the fallback bytes directly, so the cases do
    // not depend on what this build carries.
    const EmbeddedResources store(c.supplied, standIn);
    for (const SuppliedImage& image : c.supplied) {
      const auto found = store.Find(image.type, image.name);
      ASSERT_TRUE(found.has_value()) << image.name;
      EXPECT_EQ(found->data(), image.bytes.data());
      EXPECT_EQ(store.Origin(image.type, image.name), ResourceOrigin::BuiltIn);
    }
    const auto fallback = store.Find("QRS642", "FW6701");
    if (c.standInStays) {
      ASSERT_TRUE(fallback.has_value());
      EXPECT_EQ(fallback->data(), standIn.data());
      EXPECT_EQ(store.Origin("QRS642", "FW6701"), ResourceOrigin::StandIn);
    } else {
      // With a family-13 image supplied, the FW6701 lookup either misses or returns that supplied
      // image, as in the "both" case, but never the fallback bytes.
      EXPECT_TRUE(!fallback || fallback->data() == image13.data()) << "no stand-in beside a supplied image";
    }
    EXPECT_FALSE(store.Find("QRS641", "FW0255").has_value());
  }
}

// The store as the flash layer sees it: a controller reporting firmware
// 07.01 gets the fallback image, whose block LoadEmbeddedImage copies.
TEST(EmbeddedResources, ServesTheFallbackImageToTheFlashLayer) {
  if (!SuppliedImages().empty()) GTEST_SKIP() << "this build carries supplied images";
  test::ScriptedPassThrough driver;
  Bytes chipInfo(16, 0);
  chipInfo[0] = 0xF4;
  chipInfo[1] = 0xE7;
  // Bytes 12 and 13 carry 7 and 1, the 07.01 version the comment above names, and they lead
  // FindEmbeddedImage to FW6701; bytes 0 and 1 repeat the command's f4 e7.
  chipInfo[12] = 7;
  chipInfo[13] = 1;
  driver.Answer("e0 f4 e7", chipInfo);
  Transport transport(driver);
  test::FakeHost fake;
  const EmbeddedResources store;
  Host host{fake.clock, fake.messages, fake.debug, fake.pump, fake.progress, store, fake.files};
  const Context context{transport, host};

  std::array<std::uint8_t, 256> block{};
  EXPECT_EQ(FindEmbeddedImage(context, "/dev/sg1", true), "FW6701");
  // Loading 256 bytes at 0xC000 returns the whole image size, 49408, and fills block with the
  // image's last 256 bytes.
  EXPECT_EQ(LoadEmbeddedImage(context, "/dev/sg1", block, 0xC000, 256, true), 49408u);
  EXPECT_TRUE(std::ranges::equal(block, Family13ImageBytes().subspan(0xC000, 256)));
  // With false as the last argument, 128 bytes at offset 0 load nothing and 0 is returned.
  EXPECT_EQ(LoadEmbeddedImage(context, "/dev/sg1", block, 0, 128, false), 0u);
}

}  // namespace
}  // namespace qfw
