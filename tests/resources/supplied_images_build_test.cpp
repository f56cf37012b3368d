// The build step that checks and builds in supplied firmware images, run as
// a build runs it: a small project with the project's own CMake functions
// and the embedder tool of this build tree is configured and built with
// good and bad images and versions.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/app/cli/cli_images.h"
#include "tests/app/cli/process_runner.h"
#include "tests/support/archive_builder.h"

namespace qfw {
namespace {

using cli::test::Bytes;
using cli::test::ProcessResult;
using cli::test::RunProcess;
using cli::test::WriteFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The words of a text one space apart: CMake wraps and indents its messages.
std::string Squeezed(const std::string& text) {
  std::istringstream words(text);
  std::string result;
  // Reading with >> skips every run of whitespace, so "a\n   b" becomes "a b"; a space goes only
  // between words, never before the first.
  for (std::string word; words >> word;) result += (result.empty() ? "" : " ") + word;
  return result;
}

// Each test gets its own temporary folder: the build tree lives in its "tree" subfolder, and image
// files written through File sit beside it.
class SuppliedImagesBuildTest : public testing::Test {
 protected:
  // Configures a fresh build of the small project with the options.
  ProcessResult Configure(const std::vector<std::string>& options) {
    // The cmake, Ninja, embedder and archive-tool paths come from macros compiled into this test,
    // so the small project is configured with the same tools as this build tree.
    std::vector<std::string> args{"-S", QFW_EMBED_PROJECT_DIR, "-B", Tree(), "-G", "Ninja",
                                  "-DCMAKE_MAKE_PROGRAM=" QFW_MAKE_PROGRAM, "-DQFW_SOURCE_DIR=" QFW_SOURCE_DIR,
                                  "-DQFW_EMBEDDER=" QFW_EMBEDDER_PATH, "-DQFW_ARCHIVE_TOOL=" QFW_ARCHIVE_TOOL_PATH};
    // The test's options go after the fixed ones, so each -D value adds to them.
    args.insert(args.end(), options.begin(), options.end());
    return RunProcess(QFW_CMAKE_COMMAND, args, folder_.Path());
  }
  ProcessResult Build() { return RunProcess(QFW_CMAKE_COMMAND, {"--build", Tree()}, folder_.Path()); }

  std::string Tree() const { return (folder_ / "tree").string(); }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  // This is the source the build step writes; its absence after a failed build shows that no
  // output is left for a later build to pick up.
  std::string Generated() const { return (folder_ / "tree" / "supplied_images_data.cpp").string(); }

  cli::test::TemporaryFolder folder_;
};

TEST_F(SuppliedImagesBuildTest, GoodImagesAreBuiltInUnderTheirVersionsNames) {
  WriteFile(File("fw13.bin"), cli::test::OtherImage13(0x11));
  WriteFile(File("fw10.bin"), cli::test::Image10());
  // Version 70.02 becomes the name FW7002 and 05.00 becomes FW0500, as the checks on the generated
  // source confirm.
  const auto configured = Configure({"-DQFW_FAMILY13_IMAGE=" + File("fw13.bin"), "-DQFW_FAMILY13_IMAGE_VERSION=70.02",
                                     "-DQFW_FAMILY10_IMAGE=" + File("fw10.bin"), "-DQFW_FAMILY10_IMAGE_VERSION=05.00"});
  ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
  EXPECT_TRUE(Contains(configured.out, "Embedding " + File("fw13.bin") + " as the QRS642 firmware image FW7002"));
  const auto built = Build();
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  const std::string source = cli::test::Slurp(Generated());
  EXPECT_TRUE(Contains(source, "{\"QRS642\", \"FW7002\", kImage0}")) << source;
  EXPECT_TRUE(Contains(source, "{\"QRS641\", \"FW0500\", kImage1}")) << source;
  // The array length 49408 is the family-13 image size, so the whole file is built in.
  EXPECT_TRUE(Contains(source, "constexpr std::array<std::uint8_t, 49408> kImage0"));

  // The image is a dependency of the step: a file that went bad since is
  // checked again, and fails the build.
  Bytes broken = cli::test::OtherImage13(0x11);
  // Flipping one bit at 0x4000 must make the next build rerun the check, because the image file is
  // a dependency of the step.
  broken[0x4000] ^= 0x01;
  WriteFile(File("fw13.bin"), broken);
  const auto rebuilt = Build();
  EXPECT_NE(rebuilt.exitCode, 0);
  EXPECT_TRUE(Contains(rebuilt.out + rebuilt.err, "does not match the code area")) << rebuilt.out << rebuilt.err;
  EXPECT_FALSE(std::filesystem::exists(Generated())) << "no source is left for the next build to take";
}

// A firmware archive as the option: its payload is built in once the
// archive's checks pass; an archive whose payload changed fails the build.
TEST_F(SuppliedImagesBuildTest, AnArchiveIsCheckedAndItsPayloadBuiltIn) {
  qfw::test::ArchiveBuilder builder(folder_.Path());
  qfw::test::ArchiveSpec spec{.payload = cli::test::OtherImage13(0x22),
                              .provides = {"4bbad616-8032-52e5-a818-c89ec505189c"}};
  // An empty signer makes an archive without a catalog, which the build reports as not signed.
  spec.signer.clear();
  const std::string archive = builder.Build("fw13", spec).string();
  const auto configured = Configure({"-DQFW_FAMILY13_IMAGE=" + archive, "-DQFW_FAMILY13_IMAGE_VERSION=70.02"});
  ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
  const auto built = Build();
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  // The message gives the release version from the archive's metainfo (67.01 by default), not the
  // configured 70.02 that names the built-in image.
  EXPECT_TRUE(Contains(built.out + built.err, "release 67.01 of com.example.qrs642.firmware, not signed"))
      << built.out << built.err;
  const std::string source = cli::test::Slurp(Generated());
  EXPECT_TRUE(Contains(source, "{\"QRS642\", \"FW7002\", kImage0}")) << source;
  EXPECT_TRUE(Contains(source, "constexpr std::array<std::uint8_t, 49408> kImage0"));

  // tamper runs after the metainfo was written with the payload's sha256, so the byte it writes at
  // 0x300 makes the payload no longer match its recorded checksum.
  spec.tamper = [](const std::filesystem::path& dir) {
    std::fstream file(dir / "firmware.bin", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0x300);
    file.put('\x01');
  };
  // The old cabinet is removed so that Build writes a new one at the same path, which the next
  // build sees as a changed dependency.
  std::filesystem::remove(archive);
  builder.Build("fw13", spec);
  const auto rebuilt = Build();
  EXPECT_NE(rebuilt.exitCode, 0);
  EXPECT_TRUE(Contains(rebuilt.out + rebuilt.err, "sha256 checksum of firmware.bin does not match its metainfo"))
      << rebuilt.out << rebuilt.err;
}

TEST_F(SuppliedImagesBuildTest, ABadImageFailsTheBuildSayingWhatIsWrong) {
  Bytes badChecksum = cli::test::EmbeddedImage13();
  // One flipped bit at 0x20 leaves the stored checksum at 0xBFFE wrong for the contents.
  badChecksum[0x20] ^= 0x40;
  Bytes unsigned10 = cli::test::Image10();
  // Zeroing byte 126 makes the configuration-block check fail, as the expected message shows.
  unsigned10[126] = 0;
  WriteFile(File("bad13.bin"), badChecksum);
  WriteFile(File("unsigned10.bin"), unsigned10);
  WriteFile(File("fw10.bin"), cli::test::Image10());
  WriteFile(File("fw13.bin"), cli::test::EmbeddedImage13());
  struct Case {
    const char* name;
    std::string option;
    std::string says;
  };
  // Each case configures without error and fails only when built, because the image checks run in
  // the build step.
  const Case cases[] = {
      {"checksum", "-DQFW_FAMILY13_IMAGE=" + File("bad13.bin"),
       "QFW_FAMILY13_IMAGE: " + File("bad13.bin") + " is not a QRS642 firmware image: the checksum stored at 0xBFFE"},
      {"unsigned family 10", "-DQFW_FAMILY10_IMAGE=" + File("unsigned10.bin"),
       "QFW_FAMILY10_IMAGE: " + File("unsigned10.bin") + " is not a QRS641 firmware image: its configuration block"},
      {"family 10 as family 13", "-DQFW_FAMILY13_IMAGE=" + File("fw10.bin"),
       "is not a QRS642 firmware image: it is a QRS641 firmware image."},
      {"family 13 as family 10", "-DQFW_FAMILY10_IMAGE=" + File("fw13.bin"),
       "is not a QRS641 firmware image: it is a QRS642 firmware image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the tree gives each case a fresh configuration, so no earlier case's cache or
    // output carries over.
    std::filesystem::remove_all(Tree());
    const auto configured = Configure({c.option});
    ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
    const auto built = Build();
    EXPECT_NE(built.exitCode, 0);
    EXPECT_TRUE(Contains(built.out + built.err, c.says)) << built.out << built.err;
    EXPECT_FALSE(std::filesystem::exists(Generated()));
  }
}

TEST_F(SuppliedImagesBuildTest, BadOptionsFailTheConfiguration) {
  WriteFile(File("fw13.bin"), cli::test::EmbeddedImage13());
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string says;
  };
  // These options are rejected while configuring, before any build starts.
  const Case cases[] = {
      {"version", {"-DQFW_FAMILY13_IMAGE_VERSION=6.7"},
       "QFW_FAMILY13_IMAGE_VERSION: \"6.7\" is not a controller firmware version"},
      {"family-10 version no controller asks for", {"-DQFW_FAMILY10_IMAGE_VERSION=05.03"},
       "QFW_FAMILY10_IMAGE_VERSION: no QRS641 controller asks for an image of version 05.03"},
      {"missing file", {"-DQFW_FAMILY13_IMAGE=" + File("missing.bin")},
       "QFW_FAMILY13_IMAGE: no such file: " + File("missing.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Tree());
    const auto configured = Configure(c.options);
    EXPECT_NE(configured.exitCode, 0);
    // CMake wraps and indents its error text, so the comparison is made on the squeezed words.
    EXPECT_TRUE(Contains(Squeezed(configured.err), c.says)) << configured.err;
  }
}

}  // namespace
}  // namespace qfw
