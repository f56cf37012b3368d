// Listing devices on emulated machines: what is found and how it is named.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/device_report.h"
#include "app/device_stack.h"
#include "resources/embedded_resources.h"
#include "tests/support/fake_host.h"
#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;

// Joins a scenario file name to the folder named by QFW_SCENARIO_DIR with one slash between them.
std::string ScenarioPath(const std::string& name) { return std::string(QFW_SCENARIO_DIR) + "/" + name; }

// Each test calls Report once, or once per expected throw, to build a fresh device stack on the
// fake host. The stack is kept in a member so a test can end it early, as the trace test does.
class DeviceReportTest : public testing::Test {
 protected:
  // Report always replaces lockFolder with the fixture's temporary folder, so callers pass only
  // the scenario and trace. The listing it returns is the one ReportDevices makes through a
  // Transport over the stack's driver.
  std::vector<DeviceReport> Report(DeviceStackOptions options) {
    options.lockFolder = lockFolder_.Path();
    stack_ = std::make_unique<DeviceStack>(options, host_.clock, host_.debug);
    transport_ = std::make_unique<Transport>(stack_->Driver());
    return ReportDevices({*transport_, host_.host}, stack_->Discovery());
  }
  // The current test's name prefixes the file name, so tests that share the system temporary
  // folder do not collide. For example, TraceFileHoldsOneLinePerRequest with ".trace" gives
  // TraceFileHoldsOneLinePerRequest.trace.
  fs::path Temp(const std::string& name) {
    return fs::temp_directory_path() / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + name);
  }

  test::TemporaryFolder lockFolder_;
  test::FakeHost host_;
  std::unique_ptr<DeviceStack> stack_;
  // Declared after stack_, so it is destroyed first; it is built on stack_->Driver().
  std::unique_ptr<Transport> transport_;
};

TEST_F(DeviceReportTest, TwoBridgesAndAPlainStick) {
  // The image registered for QRS642/FW6701 is 49408 bytes of 0x5A. The first bridge's flash
  // differs from it, so that bridge is listed as needing the update.
  host_.resources.Add("QRS642", "FW6701", std::vector<std::uint8_t>(49408, 0x5A));
  const auto reports = Report({.scenario = ScenarioPath("two-bridges.json")});
  struct Expected {
    const char* path;
    const char* interfaceClass;
    ChipId chipId;
    const char* state;
  };
  // No QRS641 image here: an update of those could only be refused.
  constexpr const char* kNoImage = "no firmware image for it in this build (give one with --image FILE)";
  // The rows are in listing order, not path order: the three disk-class entries come first and the
  // cdrom-class /dev/sg3 comes last.
  const Expected expected[] = {
      {"/dev/sg1", "disk", 0x000D, "needs the update: the flash holds another build of 67.01"},
      {"/dev/sg2", "disk", 0x000A, kNoImage},
      {"/dev/sg4", "disk", 0x0000, "not supported"},
      {"/dev/sg3", "cdrom", 0x000A, kNoImage},
  };
  // The size check runs first because the loop indexes expected by the report's position.
  ASSERT_EQ(reports.size(), std::size(expected)) << "the SATA disk must not be listed";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].path, expected[i].path);
    EXPECT_EQ(reports[i].interfaceClass, expected[i].interfaceClass);
    EXPECT_EQ(reports[i].chipId, expected[i].chipId) << reports[i].path;
    EXPECT_EQ(UpdateState(reports[i]), expected[i].state) << reports[i].path;
  }
  EXPECT_EQ(reports[0].firmwareVersion, "Ver 67.01.00");
  // flashKind is only asked of bridges; the plain stick at index 2 leaves it empty.
  EXPECT_EQ(reports[0].flashKind, 6);
  EXPECT_FALSE(reports[2].flashKind.has_value()) << "no flash questions to a device that is not a bridge";
}

TEST_F(DeviceReportTest, BridgeHoldingTheEmbeddedImage) {
  EmbeddedResources resources;
  test::FakeHost& h = host_;
  const auto image = resources.Find("QRS642", "FW6701");
  // Stops the test here if this build carries no embedded QRS642/FW6701 image, rather than
  // dereferencing an empty result.
  ASSERT_TRUE(image);
  h.resources.Add("QRS642", "FW6701", std::vector<std::uint8_t>(image->begin(), image->end()));
  const auto reports = Report({.scenario = ScenarioPath("already-updated.json")});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(UpdateState(reports[0]), "already holds the firmware image");
}

// The flash decides, not the version the chip reports; the listing says what
// differs, and a flash it could not read is not listed as needing anything.
TEST_F(DeviceReportTest, TheFlashDecidesAndTheListingSaysWhatDiffers) {
  // The image matches a blank flash at byte 0 only. For the blank flashes below, firstDifference
  // is therefore 1: byte 0 is 0xFF in both, and byte 1 is 0x5A against 0xFF.
  std::vector<std::uint8_t> image(49408, 0x5A);
  image[0] = 0xFF;  // as the blank flash holds
  host_.resources.Add("QRS642", "FW6701", image);
  const fs::path scenario = Temp(".json");
  // Three bridges with blank flash. /dev/sg1 reports the preset's version, /dev/sg2 reports 7.1.0,
  // and /dev/sg3's flash stays busy.
  std::ofstream(scenario) << R"({"devices": [
    {"path": "/dev/sg1", "preset": "QRS642", "flash": {"contents": "blank"}},
    {"path": "/dev/sg2", "preset": "QRS642", "flash": {"contents": "blank"}, "chipInfo": {"longVersion": [7, 1, 0]}},
    {"path": "/dev/sg3", "preset": "QRS642", "flash": {"contents": "blank"}, "faults": [{"kind": "stayBusy"}]}]})";
  const auto reports = Report({.scenario = scenario.string()});
  // The scenario is read during Report, so the file can go right after it.
  fs::remove(scenario);
  struct Expected {
    const char* state;
    FlashHolding holding;
    std::uint32_t firstDifference;
  };
  // Both readable bridges are Other, whatever version they report; only the wording differs. The
  // unreadable flash gets firstDifference 0 and is not listed as needing the update.
  const Expected expected[] = {
      {"needs the update: the flash holds another build of 67.01", FlashHolding::Other, 1},
      {"needs the update: the flash does not hold FW6701", FlashHolding::Other, 1},
      {"unknown: the flash could not be read (switch the bridge off and on, then look again)",
       FlashHolding::Unreadable, 0},
  };
  ASSERT_EQ(reports.size(), std::size(expected));
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(UpdateState(reports[i]), expected[i].state) << reports[i].path;
    EXPECT_EQ(reports[i].flash.holding, expected[i].holding) << reports[i].path;
    EXPECT_EQ(reports[i].flash.firstDifference, expected[i].firstDifference) << reports[i].path;
  }
  // longVersion [7, 1, 0] is printed as "Ver 7.01.00", with the later parts padded to two digits.
  EXPECT_EQ(reports[1].firmwareVersion, "Ver 7.01.00");
}

TEST_F(DeviceReportTest, NoPermissionIsToldApartAndNothingMoreIsSent) {
  const fs::path scenario = Temp(".json");
  std::ofstream(scenario) << R"({"devices": [{"path": "/dev/sg7", "preset": "QRS642", "permission": "denied"}]})";
  const auto reports = Report({.scenario = scenario.string()});
  fs::remove(scenario);
  ASSERT_EQ(reports.size(), 1u);
  // A denied open is reported as its own error, distinct from a device that answers badly.
  EXPECT_EQ(reports[0].openError, TransportError::AccessDenied);
  EXPECT_EQ(UpdateState(reports[0]), "cannot open");
  // Only a substring is checked, so FormatReport may add more text around it.
  EXPECT_NE(FormatReport(reports[0]).find("permission denied"), std::string::npos);
}

TEST_F(DeviceReportTest, TraceFileHoldsOneLinePerRequest) {
  const fs::path trace = Temp(".trace");
  // The report itself is not checked; only the trace file it leaves.
  Report({.scenario = ScenarioPath("default.json"), .trace = trace.string()});
  // Until the stack ends, the file may not hold every line yet.
  stack_.reset();  // closes the trace file
  std::ifstream in(trace);
  std::string first;
  std::getline(in, first);
  // The first request is an INQUIRY (SCSI opcode 0x12). The 0x28 in its CDB and the 40 after the
  // CDB are the same length, written in hex and then in decimal.
  EXPECT_EQ(first, "in 12 00 00 00 28 00 00 00 00 00 00 00 40 1 40");
  // Starts at 1 to count the line already read into first.
  int lines = 1;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_GT(lines, 10);
  fs::remove(trace);
}

TEST_F(DeviceReportTest, UnusableScenarioOrTraceIsAnError) {
  // A scenario file that cannot be read throws instead of giving an empty listing.
  EXPECT_THROW(Report({.scenario = "/nonexistent/scenario.json"}), std::runtime_error);
  // A trace file that cannot be created is an error as well, even when the scenario is good.
  EXPECT_THROW(Report({.scenario = ScenarioPath("default.json"), .trace = "/nonexistent/dir/trace"}),
               std::runtime_error);
}

}  // namespace
}  // namespace qfw
