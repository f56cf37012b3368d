// qfwupdate-cli on a machine of real devices, through the program's own
// stack-building code: the bridge is a scripted pass-through, not the
// emulator, so the stand-in image the build carries is no firmware for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/cli/cli_program.h"
#include "resources/embedded_resources.h"
#include "tests/app/cli/cli_images.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_block_devices.h"
#include "tests/support/scripted_bridge.h"

namespace qfw::cli {
namespace {

// The exact standard error of a refused update: the program-prefixed reason, then "Nothing was
// written.".
constexpr const char* kRefusal =
    "qfwupdate-cli: This build carries no firmware for this controller; give an image with --image FILE\n"
    "Nothing was written.\n";

// Runs the CLI in this process through RunCliProgram, on a scripted pass-through driver behind a
// fixed discovery of /dev/sg1. State, sysfs, mounts and lock paths all lie in a temporary folder,
// so the tests can check what was or was not left there.
class RealDevicesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (EmbeddedResources().Origin("QRS642", "FW6701") != ResourceOrigin::StandIn) {
      GTEST_SKIP() << "this build carries a QRS642 image of its own";
    }
    // Gives the scripted driver its QRS642 answers, so identification of /dev/sg1 succeeds.
    qfw::test::ScriptQrs642(driver_);
  }

  // Clears both captured streams and the driver's recorded requests first, so each assertion sees
  // only this run. A fresh CliMachine is built over the same members each time.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    driver_.Clear();
    CliMachine machine{{driver_, discovery_}, clock_, &blockDevices_};
    return RunCliProgram(args, console_, environment_, "test", {.hold = noInterruptions_}, &machine);
  }
  // True if any recorded request's CDB is one that ChangesDevice judges as changing the device.
  bool ChangingCommandSent() const {
    return std::ranges::any_of(driver_.Requests(),
                               [](const qfw::test::RecordedRequest& r) { return qfw::test::ChangesDevice(r.cdb); });
  }

  qfw::test::ScriptedPassThrough driver_;
  qfw::test::FixedDiscovery discovery_{{"/dev/sg1"}};
  qfw::test::ManualClock clock_;
  qfw::test::ScriptedBlockDevices blockDevices_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::istringstream in_;
  Console console_{out_, err_, in_, false, false};
  test::TemporaryFolder folder_;
  // With the state home inside the folder, a missing "state" folder shows that no backup was
  // taken.
  ProcessEnvironment environment_{.xdgStateHome = (folder_ / "state").string(),
                                  .sysfsRoot = (folder_ / "sys").string(),
                                  .mountsFile = (folder_ / "mounts").string(),
                                  .lockFolder = folder_.Path().string()};
  NoInterruptions noInterruptions_;
};

// Both without and with --device; SCOPED_TRACE of the argument count (2 or 4) tells the two apart.
// Each must exit 1 with the refusal after the bridge was asked who it is, with no changing command
// and no backup.
TEST_F(RealDevicesTest, AnUpdateWithTheStandInIsRefusedBeforeAnythingChanges) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"update", "--yes"}, {"update", "--yes", "--device", "/dev/sg1"}}) {
    SCOPED_TRACE(args.size());
    EXPECT_EQ(Run(args), 1);
    EXPECT_EQ(err_.str(), kRefusal);
    EXPECT_FALSE(driver_.Requests().empty()) << "the bridge was asked who it is";
    EXPECT_FALSE(ChangingCommandSent());
    EXPECT_FALSE(std::filesystem::exists(folder_ / "state")) << "no backup of a flash that stays as it is";
  }
}

// Both commands succeed while reporting the image as absent, and neither sends a changing command.
TEST_F(RealDevicesTest, ListAndInfoSayThereIsNoImageToWrite) {
  EXPECT_EQ(Run({"list"}), 0);
  EXPECT_NE(out_.str().find("  image:    none: no FW6701 (67.01) to write\n"), std::string::npos) << out_.str();
  EXPECT_EQ(Run({"info", "--device", "/dev/sg1", "--json"}), 0);
  const auto info = nlohmann::json::parse(out_.str());
  EXPECT_EQ(info["device"]["image"], nlohmann::json({{"name", "FW6701"}, {"version", "67.01"}, {"source", "absent"}}));
  EXPECT_FALSE(ChangingCommandSent());
}

// A user's file is controller firmware as far as the program can tell: a
// real bridge gets it.
TEST_F(RealDevicesTest, AUsersImageFileCountsAsFirmware) {
  // Any file given with --image is taken as FW6701 (67.01) for this bridge, as the listing shows.
  test::WriteFile(folder_ / "user.bin", test::OtherImage13(0x21));
  EXPECT_EQ(Run({"list", "--image", (folder_ / "user.bin").string()}), 0);
  EXPECT_NE(out_.str().find("  image:    FW6701 (67.01), from the file given with --image\n"), std::string::npos)
      << out_.str();
  // The scripted flash keeps nothing, so the verify fails; but it was written.
  test::WriteMountFixture(folder_.Path(), "");  // the bridge's disk, nothing mounted
  // Exit 1 comes from the failed verify, not from the refusal, and changing commands were sent.
  EXPECT_EQ(Run({"update", "--yes", "--image", (folder_ / "user.bin").string()}), 1);
  EXPECT_EQ(err_.str().find("This build carries no firmware"), std::string::npos) << err_.str();
  EXPECT_TRUE(ChangingCommandSent()) << out_.str() << err_.str();
}

}  // namespace
}  // namespace qfw::cli
