// The window program as a process (its test driver on the offscreen
// platform clicks YES in the user's place) on an emulated bridge whose disk
// is mounted, then free: mounted, YES is refused with the Error box before
// any request that changes the bridge; free, the run saves the former flash
// in the state folder, keeps a record naming it while it writes, and leaves
// a history line that the terminal program shows.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/vendor_commands.h"
#include "tests/app/cli/cli_images.h"
#include "tests/app/cli/process_runner.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;
using cli::test::Bytes;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The CDB of each request of a recording, as its lines write it.
std::vector<Bytes> RecordedCdbs(const fs::path& recording) {
  std::vector<Bytes> cdbs;
  std::istringstream lines(cli::test::Slurp(recording));
  for (std::string line; std::getline(lines, line);) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.contains("cdb")) continue;
    Bytes cdb;
    std::istringstream hex(json["cdb"].get<std::string>());
    for (unsigned byte = 0; hex >> std::hex >> byte;) cdb.push_back(static_cast<std::uint8_t>(byte));
    cdbs.push_back(std::move(cdb));
  }
  return cdbs;
}

// The names of the requests of a recording that change a bridge (its mode
// included), in their order.
std::vector<std::string> ChangingRequests(const fs::path& recording) {
  std::vector<std::string> names;
  for (const Bytes& cdb : RecordedCdbs(recording)) {
    const VendorCommandRow* const row = FindVendorCommand(cdb);
    if (row == nullptr) {
      names.emplace_back("unknown");
    } else if (row->effect == CommandEffect::Changes || row->effect == CommandEffect::Resets) {
      names.emplace_back(row->name);
    }
  }
  return names;
}

// The window's run, ended by the test when it outlives limit (a box that
// comes before the driver is ready would hold it for ever): a hang is a
// failure with what the window said so far, never a suite that waits.
cli::test::ProcessResult Finished(const cli::test::RunningProcess& window,
                                  std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (window.pid != 0 && ::waitpid(window.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(window.pid, SIGKILL);
      const cli::test::ProcessResult ended = cli::test::WaitForProcess(window);
      ADD_FAILURE() << "the window did not end within " << limit.count() << " s:\n" << ended.out << ended.err;
      return ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  cli::test::ProcessResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = cli::test::Slurp(window.outFile);
  result.err = cli::test::Slurp(window.errFile);
  return result;
}

class WindowProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    cli::test::WriteFile(File("older.bin"), cli::test::OlderFlash13());
    std::ofstream(File("older.json")) << R"({"devices": [{"path": "/dev/sg1", "preset": "QRS642",)"
                                      << R"( "resetReattachMs": 100, "flash": {"contents": {"file": ")"
                                      << File("older.bin") << R"("}}}]})";
    // The bridge's disk sdb, with nodes that nobody holds.
    fs::create_directory(folder_ / "dev");
    for (const char* node : {"sdb", "sdb1", "sdb2"}) std::ofstream(folder_ / "dev" / node) << "";
    std::ofstream(File("swaps")) << "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
  }

  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  fs::path StateFolder() const { return folder_ / "state" / "qfwupdate"; }

  std::map<std::string, std::string> Environment() const {
    return {{"XDG_STATE_HOME", File("state")},       {"XDG_RUNTIME_DIR", folder_.Path().string()},
            {"QFWUPDATE_LOCK_DIR", File("locks")},   {"QT_QPA_PLATFORM", "offscreen"},
            {"QFWUPDATE_SYSFS_ROOT", File("sys")},   {"QFWUPDATE_MOUNTS", File("mounts")},
            {"QFWUPDATE_SWAPS", File("swaps")},      {"QFWUPDATE_DEV_ROOT", File("dev")}};
  }

  // The window on the emulated bridge, recording its requests, with the
  // driver's steps after "--".
  cli::test::RunningProcess StartWindow(const std::string& recording, const std::vector<std::string>& steps,
                                        const std::string& name) {
    std::vector<std::string> args{"--wait", "20", "--emulate", File("older.json"), "--record", File(recording), "--"};
    args.insert(args.end(), steps.begin(), steps.end());
    return cli::test::StartProcess(QFW_WINDOW_DRIVER_PATH, args, folder_.Path(), Environment(), name);
  }

  cli::test::ProcessResult Cli(const std::vector<std::string>& args) {
    return cli::test::RunProcess(QFW_CLI_PATH, args, folder_.Path(), Environment());
  }

  // The backups saved under their automatic names (an emulated bridge's
  // apart from a real one's).
  std::vector<fs::path> Backups() const {
    std::vector<fs::path> found;
    const fs::path folder = StateFolder() / "emulated";
    if (!fs::is_directory(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".bin") found.push_back(entry.path());
    }
    return found;
  }

  cli::test::TemporaryFolder folder_;
};

TEST_F(WindowProcessTest, YesOnAMountedDiskIsRefusedBeforeAnyChangeAndOnAFreeDiskIsSavedRecordedAndInTheHistory) {
  // Mounted: the Error box names the file system and says nothing was
  // written; the requests that left are those of a window never answered.
  cli::test::WriteMountFixture(folder_.Path(), "/dev/sdb1 /media/usb-disk ext4 rw 0 0\n");
  const auto unanswered = Finished(StartWindow("unanswered.jsonl", {"see:prompt"}, "-unanswered"));
  ASSERT_EQ(unanswered.exitCode, 0) << unanswered.out << unanswered.err;
  const auto refused = Finished(StartWindow("refused.jsonl", {"see:prompt", "yes"}, "-refused"));
  ASSERT_EQ(refused.exitCode, 0) << refused.out << refused.err;
  EXPECT_TRUE(Contains(refused.out, "message box \"Error\": \"The disk behind /dev/sg1")) << refused.out;
  EXPECT_TRUE(Contains(refused.out, "/dev/sdb1 on /media/usb-disk: a mounted file system (ext4)")) << refused.out;
  EXPECT_TRUE(Contains(refused.out, "Nothing was written.\" (accepted)")) << refused.out;
  ASSERT_FALSE(RecordedCdbs(File("refused.jsonl")).empty()) << "the recording holds no request";
  EXPECT_EQ(ChangingRequests(File("refused.jsonl")), ChangingRequests(File("unanswered.jsonl")));
  EXPECT_TRUE(Backups().empty());
  EXPECT_FALSE(fs::exists(StateFolder() / "emulated" / "history.jsonl"));

  // Free: the run is held still while its record is there, to read it.
  std::ofstream(File("mounts")) << "";
  const auto running = StartWindow("run.jsonl", {"see:prompt", "yes", "see:updated"}, "-run");
  const fs::path record = StateFolder() / "unfinished-update-usb-emulated-sg1.json";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(running.pid, SIGSTOP);
  const std::string recordText = cli::test::Slurp(record);
  ::kill(running.pid, SIGCONT);
  const auto run = Finished(running);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "shows updated")) << run.out;

  const std::vector<fs::path> backups = Backups();
  ASSERT_EQ(backups.size(), 1u) << "one backup in the state folder\n" << run.out << run.err;
  EXPECT_EQ(cli::test::ReadFile(backups[0]), cli::test::OlderFlash13());
  EXPECT_TRUE(fs::exists(backups[0].string() + ".json")) << "the backup's record";
  ASSERT_FALSE(recordText.empty()) << "no record while the window wrote";
  const auto json = nlohmann::json::parse(recordText, nullptr, false);
  ASSERT_TRUE(json.is_object()) << recordText;
  EXPECT_EQ(json.value("backup", ""), backups[0].string());
  EXPECT_FALSE(fs::exists(record)) << "the record outlived the run";

  const auto history = Cli({"history", "--json", "--emulate", File("older.json")});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  const auto entries = nlohmann::json::parse(history.out, nullptr, false);
  ASSERT_TRUE(entries.is_object()) << history.out;
  const auto& lines = entries["entries"];
  ASSERT_EQ(lines.size(), 1u) << history.out;
  EXPECT_EQ(lines[0].value("outcome", ""), "updated");
  EXPECT_EQ(lines[0].value("backup", ""), backups[0].string());
}

}  // namespace
}  // namespace qfw
