// Recording a run and replaying it, with qfwupdate-cli as a process: a run
// recorded on an emulated bridge and replayed against the same bridge
// prints the same, traces the same requests, ends with the same status and
// leaves the same flash; a changed program stops the replay at the request
// that changed; a damaged recording is refused before anything is sent; a
// capture of a bridge answers as the bridge did.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/app/cli/cli_images.h"
#include "tests/app/cli/process_runner.h"

namespace qfw::cli {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Whether part occurs anywhere in text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search resumes after the inserted text, so a replacement that contains from is not scanned
// again: "/rep/a/rep/" becomes "/rec/a/rec/".
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Splits on '\n'. A last line without a newline is still returned, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Writes exactly the given bytes, replacing any file already there.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class RecordingProcessTest : public testing::Test {
 protected:
  // Per-run rec and rep folders, and the older image that every scenario points its flash at.
  RecordingProcessTest() {
    fs::create_directory(folder_ / "rec");
    fs::create_directory(folder_ / "rep");
    test::WriteFile(folder_ / "older.bin", test::OlderFlash13());
  }

  // Runs the built CLI binary as a child process, with stdout and stderr captured under folder_.
  // State and lock folders are inside the temporary folder, so no run touches the user's own.
  test::ProcessResult Cli(const std::vector<std::string>& args) {
    return test::RunProcess(QFW_CLI_PATH, args, folder_.Path(),
                            {{"XDG_STATE_HOME", (folder_ / "state").string()},
                             {"QFWUPDATE_LOCK_DIR", folder_.Path().string()}});
  }

  // One QRS642 with a serial number, holding an older image, its flash of
  // the given kind; it re-attaches 100 ms after its reset.
  std::string Scenario(int kind = 6) {
    // One file per kind, whose number serves as both the reported and the geometry kind. Calling
    // again with the same kind rewrites the same content, so the recording and replay runs read
    // identical scenarios.
    const fs::path path = folder_ / ("kind" + std::to_string(kind) + ".json");
    std::ofstream(path) << R"({"devices": [{"path": "/dev/sg1", "preset": "QRS642", "resetReattachMs": 100,)"
                        << R"("usbPort": "1-2", "usbSerial": "QR0001ABC", "flash": {"reportedKind": )" << kind
                        << R"(, "geometryKind": )" << kind << R"(, "contents": {"file": ")"
                        << (folder_ / "older.bin").string() << R"("}}}]})";
    return path.string();
  }

  // args in a run's own folder (rec or rep): "@x" names the file x there.
  static std::vector<std::string> In(const fs::path& folder, std::vector<std::string> args) {
    // For example, "@backup.bin" in the rec folder becomes folder_/rec/backup.bin. Other arguments
    // are left as they are.
    for (std::string& arg : args) {
      if (arg.starts_with("@")) arg = (folder / arg.substr(1)).string();
    }
    return args;
  }

  test::TemporaryFolder folder_;
};

// kind defaults to 6 and the expected exit code to 0; only verify here expects 1.
struct RunCase {
  const char* name;
  std::vector<std::string> args;
  int kind = 6;
  int exitCode = 0;
};

// Each case is recorded once and then replayed, and every visible result of the replay must match
// the recording.
TEST_F(RecordingProcessTest, AReplayedRunPrintsTracesAndEndsAsTheRecordedOne) {
  const std::vector<RunCase> cases{
      {"list", {"list"}},
      {"info", {"info", "--device", "/dev/sg1"}},
      {"verify", {"verify", "--device", "/dev/sg1"}, 6, 1},
      {"backup", {"backup", "--device", "/dev/sg1", "-o", "@backup.bin"}},
      {"update, kind 6", {"update", "--yes", "--backup", "@former.bin"}},
      {"update, kind 5", {"update", "--yes", "--backup", "@former.bin"}, 5},
      {"update, kind 3", {"update", "--yes", "--backup", "@former.bin"}, 3},
      {"restore", {"restore", "--yes", "--device", "/dev/sg1", "--backup", "@former.bin", (folder_ / "older.bin").string()}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* part : {"rec", "rep"}) {
      // Fresh rec and rep folders per case, since outputs must be new files and leftovers could
      // make the comparisons pass by themselves.
      fs::remove_all(folder_ / part);
      fs::create_directory(folder_ / part);
    }
    const std::string scenario = Scenario(c.kind);
    // Removed first because --record refuses a file that exists, as a later test shows.
    const fs::path recording = folder_ / "run.jsonl";
    fs::remove(recording);
    auto recordArgs = In(folder_ / "rec", c.args);
    recordArgs.insert(recordArgs.end(), {"--emulate", scenario, "--trace", (folder_ / "rec" / "trace.txt").string(),
                                         "--record", recording.string(), "--dump-flash", (folder_ / "rec" / "flash.bin").string()});
    // For list, the last two arguments (--dump-flash and its path) are dropped, and the flash
    // comparison below is skipped for it.
    if (c.args[0] == "list") recordArgs.erase(recordArgs.end() - 2, recordArgs.end());
    const auto recorded = Cli(recordArgs);
    // An ASSERT failing here ends the whole test, not only this case.
    ASSERT_EQ(recorded.exitCode, c.exitCode) << recorded.out << recorded.err;

    auto replayArgs = In(folder_ / "rep", c.args);
    replayArgs.insert(replayArgs.end(), {"--emulate", scenario, "--trace", (folder_ / "rep" / "trace.txt").string(),
                                         "--replay", recording.string(), "--dump-flash", (folder_ / "rep" / "flash.bin").string()});
    if (c.args[0] == "list") replayArgs.erase(replayArgs.end() - 2, replayArgs.end());
    const auto replayed = Cli(replayArgs);
    EXPECT_EQ(replayed.exitCode, recorded.exitCode) << replayed.err;
    // Paths in the output differ only by the run's folder, so rep is mapped back to rec before
    // comparing.
    EXPECT_EQ(ReplaceAll(replayed.out, "/rep/", "/rec/"), recorded.out);
    EXPECT_EQ(ReplaceAll(replayed.err, "/rep/", "/rec/"), recorded.err);
    EXPECT_EQ(test::Slurp(folder_ / "rep" / "trace.txt"), test::Slurp(folder_ / "rec" / "trace.txt"));
    if (c.args[0] != "list") {
      EXPECT_EQ(test::ReadFile(folder_ / "rep" / "flash.bin"), test::ReadFile(folder_ / "rec" / "flash.bin"));
    }
    // Nothing identifying is left in the recording.
    EXPECT_FALSE(Contains(test::Slurp(recording), "QR0001ABC"));
  }
}

// The program changed, as the recording shows it: one request more than
// recorded, one byte of a CDB, one byte of the data it writes.
TEST_F(RecordingProcessTest, AChangedProgramStopsTheReplayAtTheRequestThatChanged) {
  const fs::path recording = folder_ / "update.jsonl";
  const auto recorded = Cli({"update", "--yes", "--emulate", Scenario(), "--backup", (folder_ / "rec" / "b.bin").string(),
                             "--record", recording.string()});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  const std::vector<std::string> lines = Lines(test::Slurp(recording));
  std::size_t firstWrite = 0;
  while (!Contains(lines[firstWrite], "\"outDigest\"") || !Contains(lines[firstWrite], "\"cdb\":\"df")) ++firstWrite;
  // Line i+1 holds request i, so this is the request number used in the messages.
  const std::size_t writeIndex = firstWrite - 1;  // the header is line 0

  struct Change {
    const char* what;
    std::function<std::string(std::vector<std::string>)> edit;
    std::string message;
  };
  const std::vector<Change> changes{
      {"one request more",
       [](std::vector<std::string> l) {
         // Keeps the header and requests 0 to 9 (11 lines), so the program's request 10 is one
         // more than the 10 recorded.
         l.resize(11);
         std::string text;
         for (const auto& line : l) text += line + "\n";
         return text;
       },
       "the replay stopped: request 10 is one more than the recording holds (10): the program sent "},
      {"a changed CDB byte",
       [writeIndex](std::vector<std::string> l) {
         auto line = nlohmann::json::parse(l[writeIndex + 1]);
         // Only the recorded CDB changes, from "df " to "de "; the program still sends df, so the
         // replay stops at writeIndex.
         line["cdb"] = ReplaceAll(line["cdb"].get<std::string>(), "df ", "de ");
         l[writeIndex + 1] = line.dump();
         std::string text;
         for (const auto& each : l) text += each + "\n";
         return text;
       },
       "the replay stopped: request " + std::to_string(writeIndex) + " differs from the recording: the program sent out df"},
      {"a changed data byte",
       [writeIndex](std::vector<std::string> l) {
         auto line = nlohmann::json::parse(l[writeIndex + 1]);
         // The CDB stays the same and only the written data's digest changes, so the message shows
         // the recorded df request.
         line["outDigest"] = "0123456789abcdef";
         l[writeIndex + 1] = line.dump();
         std::string text;
         for (const auto& each : l) text += each + "\n";
         return text;
       },
       "the recording has out df"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const fs::path changed = folder_ / (std::string(change.what) + ".jsonl");
    // Each edit gets its own copy of lines, so the changes do not add up from case to case.
    WriteText(changed, change.edit(lines));
    // A distinct backup path per change, since every output must be a new file.
    const auto replayed = Cli({"update", "--yes", "--emulate", Scenario(), "--backup",
                               (folder_ / "rep" / (std::string(change.what) + ".bin")).string(), "--replay", changed.string()});
    EXPECT_EQ(replayed.exitCode, 1);
    EXPECT_TRUE(Contains(replayed.err, change.message)) << replayed.err;
  }
}

TEST_F(RecordingProcessTest, ADamagedRecordingOrAnotherVersionIsRefusedBeforeAnyRequest) {
  const fs::path recording = folder_ / "list.jsonl";
  ASSERT_EQ(Cli({"list", "--emulate", Scenario(), "--record", recording.string()}).exitCode, 0);
  const std::string text = test::Slurp(recording);
  const std::vector<std::pair<std::string, std::string>> cases{
      {text.substr(0, text.size() - 10), "the last line is incomplete (the file was cut off)"},
      {ReplaceAll(text, "\"version\":1", "\"version\":2"), "format version 2 is not the version 1 this program reads"},
  };
  for (const auto& [damaged, message] : cases) {
    SCOPED_TRACE(message);
    const fs::path file = folder_ / "damaged.jsonl";
    WriteText(file, damaged);
    const auto replayed = Cli({"list", "--emulate", Scenario(), "--replay", file.string(), "--trace",
                               (folder_ / "rep" / "t.txt").string()});
    EXPECT_EQ(replayed.exitCode, 1);
    EXPECT_TRUE(Contains(replayed.err, message)) << replayed.err;
    EXPECT_TRUE(Contains(replayed.err, "Nothing was sent."));
    // The trace file is never created, so the refusal came before any request or output.
    EXPECT_FALSE(fs::exists(folder_ / "rep" / "t.txt"));
    fs::remove(file);
  }
  // A recording is a new file like every other output.
  const auto again = Cli({"list", "--emulate", Scenario(), "--record", recording.string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(Contains(again.err, recording.string() + " exists; choose another name\nNothing was written."));
}

// A capture of the bridge, loaded with --emulate, answers as the bridge
// did: the listing and the flash are the same, serial numbers replaced.
TEST_F(RecordingProcessTest, ACaptureAnswersAsTheBridgeDid) {
  const fs::path capture = folder_ / "bridge.json";
  const auto captured = Cli({"capture", "--device", "/dev/sg1", "-o", capture.string(), "--emulate", Scenario()});
  ASSERT_EQ(captured.exitCode, 0) << captured.out << captured.err;
  EXPECT_TRUE(Contains(captured.out, "Captured /dev/sg1 to " + capture.string() + ".\n"));
  EXPECT_TRUE(Contains(captured.out, "Replaced by placeholders: usbSerial"));
  const auto scenario = nlohmann::json::parse(test::Slurp(capture));
  // The 9-character serial is replaced by a placeholder of the same length, while port and preset
  // are kept.
  EXPECT_EQ(scenario["devices"][0]["usbSerial"], "XXXXXXXXX");
  EXPECT_EQ(scenario["devices"][0]["usbPort"], "1-2");
  EXPECT_EQ(scenario["devices"][0]["preset"], "QRS642");

  // Listing the capture must print the same as listing the scenario it was taken from.
  const auto original = Cli({"list", "--emulate", Scenario()});
  const auto emulated = Cli({"list", "--emulate", capture.string()});
  EXPECT_EQ(emulated.out, original.out);
  ASSERT_EQ(Cli({"backup", "--device", "/dev/sg1", "-o", (folder_ / "rep" / "flash.bin").string(), "--emulate",
                 capture.string()}).exitCode, 0);
  // The capture holds the flash contents too: a backup through it gives back the older image byte
  // for byte.
  EXPECT_EQ(test::ReadFile(folder_ / "rep" / "flash.bin"), test::OlderFlash13());
}

// A recording kept in the repository: the update of a captured bridge,
// replayed on every run of the suite.
TEST_F(RecordingProcessTest, TheKeptRecordingStillReplays) {
  // QFW_RECORDINGS_DIR is supplied by the build. A kept scenario and its recorded update are
  // replayed as a pair and must still exit 0 with the recorded final line.
  const fs::path kept = QFW_RECORDINGS_DIR;
  const auto replayed = Cli({"update", "--yes", "--emulate", (kept / "qrs642-older.json").string(), "--replay",
                             (kept / "qrs642-older-update.jsonl").string(), "--backup", (folder_ / "former.bin").string()});
  EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
  EXPECT_TRUE(Contains(replayed.out, "The chip already updated!!\n")) << replayed.out;
}

}  // namespace
}  // namespace qfw::cli
