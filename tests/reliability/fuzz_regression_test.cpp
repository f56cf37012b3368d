// Replays every input a fuzz target once failed on (fuzz/regressions/) and
// every seed of the corpora (fuzz/corpus/) through the same entries the
// fuzzers call: they must all run through without a crash, a sanitizer
// report or an escaping exception.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace qfw::test {
namespace {

struct Target {
  const char* name;
  std::function<void(std::span<const std::uint8_t>)> entry;
};

const Target kTargets[] = {
    {"identification", fuzz::IdentifyFromAnswers},
    {"firmware_file", fuzz::MatchFirmwareFileBytes},
    {"image_check", fuzz::CheckImageBytes},
    {"scenario", fuzz::ParseScenarioText},
    {"helper_stream", fuzz::ServeHelperStream},
    {"firmware_archive", fuzz::ReadArchiveBytes},
};

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of folder/<target> for every target, and the names of any
// subfolder that names no target (its inputs would go unreplayed). A folder
// that is not there fails the test: it is no empty set of inputs.
struct Inputs {
  std::vector<std::pair<const Target*, std::filesystem::path>> files;
  std::vector<std::string> strangers;
};

Inputs FindInputs(const std::filesystem::path& folder) {
  Inputs inputs;
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder << " is not there";
  if (!std::filesystem::is_directory(folder)) return inputs;
  for (const auto& sub : std::filesystem::directory_iterator(folder)) {
    if (!sub.is_directory()) continue;
    const auto target = std::ranges::find_if(kTargets, [&](const Target& t) { return sub.path().filename() == t.name; });
    if (target == std::end(kTargets)) {
      inputs.strangers.push_back(sub.path().filename().string());
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(sub.path())) {
      if (entry.is_regular_file()) inputs.files.emplace_back(&*target, entry.path());
    }
  }
  return inputs;
}

// Runs every input through its target; returns how many ran, per target.
std::map<std::string, std::size_t> Replay(const Inputs& inputs) {
  std::map<std::string, std::size_t> replayed;
  for (const auto& [target, file] : inputs.files) {
    SCOPED_TRACE(file.string());
    const std::vector<std::uint8_t> input = ReadAll(file);
    EXPECT_NO_THROW(target->entry(input));
    ++replayed[target->name];
  }
  return replayed;
}

TEST(FuzzRegressions, EveryKeptFindingRunsThrough) {
  const Inputs inputs = FindInputs(QFW_FUZZ_DIR "/regressions");
  EXPECT_TRUE(inputs.strangers.empty()) << "findings kept for no target: " << inputs.strangers.front();
  EXPECT_FALSE(Replay(inputs).empty()) << "no kept finding was replayed";
}

// Every target has seeds, and every seed is replayed.
TEST(FuzzRegressions, EverySeedRunsThrough) {
  const Inputs inputs = FindInputs(QFW_FUZZ_DIR "/corpus");
  EXPECT_TRUE(inputs.strangers.empty()) << "seeds for no target: " << inputs.strangers.front();
  const auto replayed = Replay(inputs);
  for (const Target& target : kTargets) EXPECT_GT(replayed.count(target.name) ? replayed.at(target.name) : 0u, 0u) << target.name;
}

// The edges of the answer stream: nothing at all, and a device that
// answers everything in full with zeros or with 0xFF.
TEST(FuzzRegressions, DegenerateInputs) {
  const std::vector<std::vector<std::uint8_t>> inputs{
      {}, {0x02}, std::vector<std::uint8_t>(4096, 0x02), std::vector<std::uint8_t>(4096, 0xFF),
      std::vector<std::uint8_t>(4096, 0x03)};
  for (const Target& target : kTargets) {
    for (const auto& input : inputs) EXPECT_NO_THROW(target.entry(input)) << target.name;
  }
}

}  // namespace
}  // namespace qfw::test
