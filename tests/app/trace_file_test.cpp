// The trace file: named only when the run ends, its lost writes told then
// without stopping the run, and a name taken meanwhile left to its owner.

#include "app/trace_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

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

TEST_F(TraceFileTest, TheTraceTakesItsNameWhenTheRunEnds) {
  TraceFile trace(Target());
  const std::string written = WriteLines(trace, 500);
  EXPECT_FALSE(fs::exists(Target()));
  EXPECT_EQ(Slurp(folder_ / *Names(folder_.Path()).begin()), written);  // the temporary holds every line so far
  EXPECT_EQ(trace.Finish(), std::nullopt);
  EXPECT_EQ(Slurp(Target()), written);
  EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{"trace.txt"});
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

TEST_F(TraceFileTest, ANameTakenMeanwhileStaysAsItIs) {
  TraceFile trace(Target());
  WriteLines(trace, 3);
  std::ofstream(Target()) << "someone else's";
  EXPECT_EQ(trace.Finish(), "the trace was not saved: " + Target().string() + " exists; choose another name");
  EXPECT_EQ(Slurp(Target()), "someone else's");
  EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{"trace.txt"});
}

}  // namespace
}  // namespace qfw
