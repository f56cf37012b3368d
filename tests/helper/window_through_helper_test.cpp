// The window program as a process, offscreen on an emulated bridge: once
// directly, once with every request through the helper (the test build,
// started by a stand-in for pkexec). Both runs update the bridge and send
// the same requests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/cli/process_runner.h"
#include "tests/support/temporary_folder.h"

namespace qfw::helper {
namespace {

namespace fs = std::filesystem;
using cli::test::ProcessResult;
using cli::test::RunProcess;
using cli::test::Slurp;

const std::string kScenario = std::string(QFW_SCENARIO_DIR) + "/default.json";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The trace with each run of equal lines as one: how many times the flash
// status is polled while it is busy follows the clock, not the program.
std::vector<std::string> Collapsed(const std::string& trace) {
  std::vector<std::string> lines;
  for (std::string& line : Lines(trace)) {
    if (lines.empty() || lines.back() != line) lines.push_back(std::move(line));
  }
  return lines;
}

// What the demonstration showed, without where it saved its pictures.
std::vector<std::string> Shown(const std::string& out) {
  std::vector<std::string> lines;
  for (std::string& line : Lines(out)) {
    // Screenshot names and the first paint's time differ from run to run.
    if (line.find("screenshot:") == std::string::npos && !line.starts_with("First paint ")) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

class WindowThroughHelper : public testing::Test {
 protected:
  WindowThroughHelper() {
    fs::create_directories(folder_.Path() / "locks");
    fs::create_directories(folder_.Path() / "state");
  }

  ProcessResult RunWindow(const std::string& name, const std::vector<std::string>& extra,
                          std::map<std::string, std::string> environment = {}) {
    const fs::path scratch = folder_.Path() / name;
    fs::create_directories(scratch);
    std::vector<std::string> args{"--demo", (scratch / "demo").string(), "--emulate", kScenario,
                                  "--trace", (scratch / "trace").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["QFWUPDATE_LOCK_DIR"] = (folder_.Path() / "locks").string();
    environment["XDG_STATE_HOME"] = (folder_.Path() / "state").string();
    return RunProcess(QFW_WINDOW_PROGRAM, args, scratch, environment);
  }

  std::string Trace(const std::string& name) { return Slurp(folder_.Path() / name / "trace"); }

  test::TemporaryFolder folder_;
};

TEST_F(WindowThroughHelper, SendsWhatADirectRunSends) {
  const ProcessResult direct = RunWindow("direct", {});
  ASSERT_EQ(direct.exitCode, 0) << direct.out << direct.err;

  const std::string launches = (folder_.Path() / "launches").string();
  const std::string command = std::string("sh ") + QFW_TEST_LAUNCHER + " " + launches + " " + QFW_TEST_HELPER +
                              " --emulate " + kScenario;
  const ProcessResult helped =
      RunWindow("helped", {"--helper", "always"}, {{"QFWUPDATE_HELPER_COMMAND", command}});
  ASSERT_EQ(helped.exitCode, 0) << helped.out << helped.err;

  EXPECT_EQ(Lines(Slurp(launches)).size(), 1u) << "the helper is started once";
  const auto directTrace = Collapsed(Trace("direct"));
  ASSERT_GT(directTrace.size(), 20u);
  EXPECT_EQ(Collapsed(Trace("helped")), directTrace);
  // The block writes of the update went through the helper.
  EXPECT_NE(Trace("helped").find("out df"), std::string::npos);
  EXPECT_EQ(Shown(helped.out), Shown(direct.out));
  EXPECT_EQ(helped.err.find("refused"), std::string::npos) << helped.err;
}

// The terminal program's update through the helper: the helper identifies
// the bridge from the program's own scan, serves the update, and after the
// bridge's reset and return serves it again once the rescan identified it.
TEST_F(WindowThroughHelper, TheTerminalProgramUpdatesThroughTheHelper) {
  const fs::path scratch = folder_.Path() / "cli";
  fs::create_directories(scratch);
  const std::string launches = (folder_.Path() / "cli-launches").string();
  const std::string command = std::string("sh ") + QFW_TEST_LAUNCHER + " " + launches + " " + QFW_TEST_HELPER +
                              " --emulate " + kScenario;
  const ProcessResult run = RunProcess(
      QFW_CLI_PROGRAM, {"update", "--yes", "--helper", "always", "--emulate", kScenario}, scratch,
      {{"QFWUPDATE_HELPER_COMMAND", command},
       {"QFWUPDATE_LOCK_DIR", (folder_.Path() / "locks").string()},
       {"XDG_STATE_HOME", (folder_.Path() / "state").string()}});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("The chip already updated!!"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("refused"), std::string::npos) << run.err;
  EXPECT_EQ(Lines(Slurp(launches)).size(), 1u) << "the helper is started once";
}

}  // namespace
}  // namespace qfw::helper
