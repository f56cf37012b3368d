// The trace file: at its name from the start with every completed line, its
// lost writes told at the end without stopping the run, and nothing that
// stands at the name opened or replaced.

#include "app/trace_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Lines as the trace writes them: one at a time, flushed.
std::string WriteLines(TraceFile& trace, int count) {
  std::string written;
  for (int i = 0; i < count; ++i) {
    const std::string line = "in ff 04 10 00 00 00 00 00 00 00 00 00 65536 1 " + std::to_string(i) + "\n";
    trace.Stream() << line;
    trace.Stream().flush();
    written += line;
  }
  return written;
}

class TraceFileTest : public testing::Test {
 protected:
  fs::path Target() const { return folder_ / "trace.txt"; }
  test::TemporaryFolder folder_;
};

// Whatever ends the program, the file holds every line written so far.
TEST_F(TraceFileTest, EveryCompletedLineIsInTheFileAtOnce) {
  TraceFile trace(Target());
  const std::string written = WriteLines(trace, 500);
  trace.Stream() << "out ff 04";  // a request under way: not yet a line
  EXPECT_EQ(Slurp(Target()), written);
  EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{"trace.txt"});
  trace.Stream() << " 1\n";
  EXPECT_EQ(Slurp(Target()), written + "out ff 04 1\n");
  EXPECT_EQ(trace.Finish(), std::nullopt);
  EXPECT_EQ(Slurp(Target()), written + "out ff 04 1\n");
}

TEST_F(TraceFileTest, LostWritesAreToldAndWhatWasWrittenIsKept) {
  std::string written;
  std::optional<std::string> problem;
  {
    TraceFile trace(Target());
    const test::FileSizeLimit limit(4096);
    written = WriteLines(trace, 500);
    problem = trace.Finish();
  }
  EXPECT_EQ(problem, "the trace is incomplete: cannot write " + Target().string() +
                         ": the file is larger than the file system or a limit allows");
  const std::string kept = Slurp(Target());
  EXPECT_EQ(kept.size(), 4096u);
  EXPECT_TRUE(written.starts_with(kept));
}

TEST_F(TraceFileTest, WhateverStandsAtTheNameIsRefusedAndLeftAsItIs) {
  const fs::path precious = folder_ / "precious";
  std::ofstream(precious) << "someone else's";
  const std::vector<std::pair<const char*, std::function<void()>>> planted{
      {"a file", [&] { std::ofstream(Target()) << "someone else's"; }},
      {"a link to a file", [&] { fs::create_symlink(precious, Target()); }},
      {"a dangling link", [&] { fs::create_symlink(folder_ / "nowhere", Target()); }},
      {"a folder", [&] { fs::create_directory(Target()); }},
  };
  for (const auto& [what, plant] : planted) {
    SCOPED_TRACE(what);
    fs::remove_all(Target());
    plant();
    const auto before = Names(folder_.Path());
    try {
      TraceFile trace(Target());
      ADD_FAILURE() << "not refused";
    } catch (const NewFileError& error) {
      EXPECT_EQ(std::string(error.what()), Target().string() + " exists; choose another name");
    }
    EXPECT_EQ(Names(folder_.Path()), before);
  }
  EXPECT_EQ(Slurp(precious), "someone else's");
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
}

}  // namespace
}  // namespace qfw
