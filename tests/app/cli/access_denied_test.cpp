// A node the user may not open, in every command: the advice on getting
// access, and exit status 1 (a failure), never 3 (no such device) or 2
// (nothing to do), since the node may well be a bridge that needs the
// update.

#include <gtest/gtest.h>

#include "platform/access_advice.h"
#include "tests/app/cli/cli_rig.h"

namespace qfw::cli {
namespace {

constexpr const char* kDenied = "/dev/sg1";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The files the cases name live in the fixture's folder, known only then.
constexpr const char* kFolder = "<folder>";

struct DeniedCase {
  const char* name;
  std::vector<std::string> args;
  bool updatedBridgeBeside;  // an already updated bridge at /dev/sg2 as well
  ExitCode code;
  bool advice;  // the access advice for the denied node is given
};
std::ostream& operator<<(std::ostream& out, const DeniedCase& c) { return out << c.name; }

class AccessDeniedTest : public test::CliRig, public testing::WithParamInterface<DeniedCase> {};

TEST_P(AccessDeniedTest, APermissionFailureFailsTheCommandWithTheAdvice) {
  const DeniedCase& c = GetParam();
  AddBridge(kDenied, "QRS642").SetPermissionDenied(true);
  if (c.updatedBridgeBeside) AddBridge("/dev/sg2", "QRS642", test::EmbeddedImage13());
  test::WriteFile(folder_ / "saved.bin", test::OlderFlash13());
  std::vector<std::string> args = c.args;
  for (std::string& arg : args) {
    if (arg.starts_with(kFolder)) arg = folder_.Path().string() + arg.substr(std::string_view(kFolder).size());
  }
  EXPECT_EQ(Run(args).code, c.code) << Out() << Err();
  EXPECT_EQ(Contains(Out() + Err(), AccessDeniedAdvice(kDenied)), c.advice) << Out() << Err();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "b.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AccessDeniedTest,
    testing::Values(
        DeniedCase{"List", {"list"}, false, ExitCode::Failure, true},
        DeniedCase{"ListJson", {"list", "--json"}, false, ExitCode::Failure, true},
        DeniedCase{"Info", {"info", "-d", kDenied}, false, ExitCode::Failure, true},
        DeniedCase{"Backup", {"backup", "-d", kDenied, "-o", "<folder>/b.bin"}, false, ExitCode::Failure, true},
        DeniedCase{"Restore", {"restore", "--yes", "-d", kDenied, "<folder>/saved.bin"}, false, ExitCode::Failure, true},
        DeniedCase{"UpdateNamed", {"update", "--yes", "-d", kDenied}, false, ExitCode::Failure, true},
        DeniedCase{"UpdateNothingElse", {"update", "--yes"}, false, ExitCode::Failure, true},
        DeniedCase{"UpdateBesideAnUpdatedBridge", {"update", "--yes"}, true, ExitCode::Failure, true},
        DeniedCase{"UpdateAllBesideAnUpdatedBridge", {"update", "--all", "--yes"}, true, ExitCode::Failure, true},
        // Only the device named counts.
        DeniedCase{"InfoOnTheOtherBridge", {"info", "-d", "/dev/sg2"}, true, ExitCode::Success, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class NoBridgeTest : public test::CliRig {};

TEST_F(NoBridgeTest, NoSuchDeviceIsKeptForNoBridgeAtAll) {
  AddBridge("/dev/sg4", "usb-stick");
  EXPECT_EQ(Run({"update", "--yes"}).code, ExitCode::NoSuchDevice);
  EXPECT_EQ(Run({"info", "-d", kDenied}).code, ExitCode::NoSuchDevice);
  EXPECT_EQ(Run({"backup", "-d", kDenied, "-o", (folder_ / "b.bin").string()}).code, ExitCode::NoSuchDevice);
  EXPECT_EQ(Run({"list"}).code, ExitCode::Success);
}

}  // namespace
}  // namespace qfw::cli
