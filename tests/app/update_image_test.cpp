// Which image an update would write and where it comes from: the build's
// images, the stand-in (emulated devices only), the user's file; and the
// refusals when there is none.

#include "app/update_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/device_images.h"
#include "app/image_file_resources.h"
#include "app/program_images.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_bridge.h"
#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One byte more than the 0xC0FF that the last case below shows is too short to hold the
// ConfigBlock, so an image of this size is accepted.
constexpr std::size_t kImageSize13 = 0xC100;

// Holds one image per (type, name), each of a given origin.
class OriginStore final : public ResourceStore {
 public:
  // Assigning through operator[] means a second Add with the same type and name replaces the first
  // entry.
  void Add(std::string type, std::string name, Bytes bytes, ResourceOrigin origin) {
    entries_[{std::move(type), std::move(name)}] = {std::move(bytes), origin};
  }
  // The span views the bytes held in entries_, so it stays valid only while the store lives and
  // that entry is not replaced; an unknown key gives nullopt.
  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, std::string_view name) const override {
    const auto it = entries_.find({std::string(type), std::string(name)});
    if (it == entries_.end()) return std::nullopt;
    return std::span<const std::uint8_t>(it->second.first);
  }
  // An unknown key reads as BuiltIn, not as StandIn or File, so Origin alone never marks a missing
  // image as restricted.
  ResourceOrigin Origin(std::string_view type, std::string_view name) const override {
    const auto it = entries_.find({std::string(type), std::string(name)});
    return it == entries_.end() ? ResourceOrigin::BuiltIn : it->second.second;
  }

 private:
  // Keyed by the (type, name) pair, compared type first, then name.
  std::map<std::pair<std::string, std::string>, std::pair<Bytes, ResourceOrigin>> entries_;
};

// With and without emulation, only the StandIn entry's visibility changes; the BuiltIn and File
// entries are found either way, and a name never added is never found.
TEST(DeviceImagesTest, AStandInIsThereForEmulatedDevicesOnly) {
  OriginStore store;
  store.Add("QRS642", "FW6701", Bytes(8, 1), ResourceOrigin::StandIn);
  store.Add("QRS641", "FW1802", Bytes(8, 2), ResourceOrigin::BuiltIn);
  store.Add("QRS641", "FW0255", Bytes(8, 3), ResourceOrigin::File);
  for (const bool emulated : {false, true}) {
    SCOPED_TRACE(emulated);
    const DeviceImages images(store, emulated);
    EXPECT_EQ(images.Find("QRS642", "FW6701").has_value(), emulated);
    EXPECT_TRUE(images.Find("QRS641", "FW1802").has_value());
    EXPECT_TRUE(images.Find("QRS641", "FW0255").has_value());
    EXPECT_FALSE(images.Find("QRS641", "FW0300").has_value());
  }
}

// Family 13 maps to QRS642 and family 10 to QRS641 here. Every name under the file's own type
// yields the file, even FW0300, which the carried store lacks. The other family's type yields
// nothing, even FW1802, which it does carry.
TEST(ImageFileResourcesTest, TheFileTakesItsFamilysPlaceAndTheOtherFamilyGetsNothing) {
  OriginStore carried;
  carried.Add("QRS642", "FW6701", Bytes(8, 1), ResourceOrigin::BuiltIn);
  carried.Add("QRS641", "FW1802", Bytes(8, 2), ResourceOrigin::BuiltIn);
  carried.Add("FW", "FW614", Bytes(8, 3), ResourceOrigin::BuiltIn);
  struct Case {
    std::uint8_t family;
    const char* ownType;
    const char* otherType;
  };
  for (const Case& c : {Case{13, "QRS642", "QRS641"}, Case{10, "QRS641", "QRS642"}}) {
    SCOPED_TRACE(c.ownType);
    const ImageFile file{.path = "user.bin", .family = c.family, .bytes = Bytes(16, 0xA5)};
    const ImageFileResources resources(carried, file);
    for (const char* name : {"FW6701", "FW1802", "FW0300"}) {
      const auto found = resources.Find(c.ownType, name);
      ASSERT_TRUE(found.has_value()) << name;
      // Comparing data pointers shows that Find hands out the file's own bytes rather than a copy.
      EXPECT_EQ(found->data(), file.bytes.data());
      EXPECT_EQ(resources.Origin(c.ownType, name), ResourceOrigin::File);
      EXPECT_FALSE(resources.Find(c.otherType, name).has_value()) << name;
    }
    EXPECT_TRUE(resources.Find("FW", "FW614").has_value()) << "other resources stay";
  }
}

// A QRS642 reporting firmware 67.01 on a scripted bridge, asked with the
// images of each case.
TEST(UpdateImageTest, NameVersionAndSourceOfTheImageAnUpdateWouldWrite) {
  struct Case {
    const char* name;
    // A size of 0 means no entry is added to the store for that case.
    std::size_t size;  // 0: no image
    ResourceOrigin origin;
    ImageSource source;
    const char* text;
  };
  // The name and version come from the controller's reported firmware either way. Only the source,
  // and with it the text and the refusal, change from case to case.
  const Case cases[] = {
      {"built in", kImageSize13, ResourceOrigin::BuiltIn, ImageSource::BuiltIn, "FW6701 (67.01), built in"},
      {"stand-in", kImageSize13, ResourceOrigin::StandIn, ImageSource::StandIn,
       "FW6701 (67.01), the built-in stand-in (not controller firmware; for emulated bridges only)"},
      {"file", kImageSize13, ResourceOrigin::File, ImageSource::File,
       "FW6701 (67.01), from the file given with --image"},
      {"none", 0, ResourceOrigin::BuiltIn, ImageSource::Absent, "none: no FW6701 (67.01) to write"},
      {"too short to hold the ConfigBlock", 0xC0FF, ResourceOrigin::BuiltIn, ImageSource::Absent,
       "none: no FW6701 (67.01) to write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedPassThrough driver;
    test::ScriptQrs642(driver);
    Transport transport(driver);
    test::FakeHost fake;
    OriginStore store;
    if (c.size != 0) store.Add("QRS642", "FW6701", Bytes(c.size, 0), c.origin);
    Host host{fake.clock, fake.messages, fake.debug, fake.pump, fake.progress, store, fake.files};
    // 13 is the controller's family, the one whose type (QRS642) the image is looked up under.
    const UpdateImage image = FindUpdateImage({transport, host}, "/dev/sg1", 13);
    EXPECT_EQ(image.name, "FW6701");
    EXPECT_EQ(image.version, "67.01");
    EXPECT_EQ(image.source, c.source);
    EXPECT_EQ(ImageText(image), c.text);
    // With no user file, a refusal is given exactly when no image was found.
    EXPECT_EQ(ImageRefusal({transport, host}, nullptr, "/dev/sg1", 13).has_value(), c.source == ImageSource::Absent);
  }
}

// The scripted driver refuses one request, and the version read fails with it. So no image name is
// chosen, and the image stays Absent even though the store holds FW6701.
TEST(UpdateImageTest, AControllerWhoseVersionCannotBeReadHasNoImage) {
  test::ScriptedPassThrough driver;
  driver.Refuse("e0 f4 e7");
  Transport transport(driver);
  test::FakeHost fake;
  fake.resources.Add("QRS642", "FW6701", Bytes(kImageSize13, 0));
  const UpdateImage image = FindUpdateImage({transport, fake.host}, "/dev/sg1", 13);
  EXPECT_EQ(image.name, "");
  EXPECT_EQ(image.source, ImageSource::Absent);
  EXPECT_EQ(ImageText(image), "none: the controller's firmware version could not be read");
}

TEST(UpdateImageTest, TheRefusalSaysWhyAndThatNothingWasWritten) {
  // A file whose family differs from the controller's gives a message naming both families. A file
  // that matches gives the version-unreadable message instead.
  const ImageFile file13{.path = "f13.bin", .family = 13};
  const ImageFile file10{.path = "f10.bin", .family = 10};
  EXPECT_EQ(NoImageRefusal(nullptr, "/dev/sg1", 13),
            "This build carries no firmware for this controller; give an image with --image FILE\n"
            "Nothing was written.");
  EXPECT_EQ(NoImageRefusal(&file13, "/dev/sg2", 10),
            "f13.bin is a QRS642 image, and /dev/sg2 is a QRS641 controller.\nNothing was written.");
  EXPECT_EQ(NoImageRefusal(&file10, "/dev/sg2", 13),
            "f10.bin is a QRS641 image, and /dev/sg2 is a QRS642 controller.\nNothing was written.");
  EXPECT_EQ(NoImageRefusal(&file10, "/dev/sg3", 10),
            "The firmware version of /dev/sg3 could not be read, so no image was chosen for it.\n"
            "Nothing was written.");
}

// The image is written to disk with bytes 126 and 127 set, and ProgramImages is expected to judge
// it family 10 from its contents.
TEST(ProgramImagesTest, TheFileOfEitherFamilyReplacesTheCarriedImagesOfThatFamily) {
  test::TemporaryFolder folder;
  Bytes image10(0x9000, 0x3C);
  image10[126] = 'Q';
  image10[127] = 'R';
  const auto path = (folder / "image10.bin").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image10.data()), static_cast<std::streamsize>(image10.size()));
  OriginStore carried;
  carried.Add("QRS641", "FW1802", Bytes(0x200, 1), ResourceOrigin::BuiltIn);

  // With no path, ProgramImages has no file and hands back the carried store itself, as the
  // address comparison shows.
  const ProgramImages without(carried, std::nullopt);
  EXPECT_EQ(without.File(), nullptr);
  EXPECT_EQ(&without.Resources(), &carried);

  const ProgramImages with(carried, path);
  ASSERT_NE(with.File(), nullptr);
  EXPECT_EQ(with.File()->family, 10);
  EXPECT_EQ(with.File()->path, path);
  // The file's 0x9000 bytes stand in place of the carried 0x200-byte FW1802.
  EXPECT_EQ(with.Resources().Find("QRS641", "FW1802")->size(), image10.size());
  EXPECT_EQ(with.Resources().Origin("QRS641", "FW1802"), ResourceOrigin::File);
}

}  // namespace
}  // namespace qfw
