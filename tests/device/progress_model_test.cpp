// The progress model: what a stage's flash commands make of the activity
// and the bytes, when the displays hear of it, and the busy notices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/progress_model.h"

namespace qfw {
namespace {

using namespace std::chrono_literals;
using enum FlashActivity;

// Percent truncates bytesDone*100/kTotal: for 8192 that is 12.5, shown as 12.
constexpr std::uint32_t kTotal = 65536;

// What a display heard, one line each.
class HeardProgress final : public ProgressListener {
 public:
  void OnStageBegun(const Progress& p) override { lines.push_back("begin " + p.stage); }
  void OnMoved(const Progress& p) override {
    lines.push_back(p.device + " " + std::string(ActivityName(p.activity)) + " " + std::to_string(p.bytesDone) + "/" +
                    std::to_string(p.bytesTotal) + " " + std::to_string(p.Percent()) + "%");
  }
  // Outside a stage both the stage and the activity name are empty, giving "busy 2000 ms in '' ".
  void OnBusy(const Progress& p) override {
    lines.push_back("busy " + std::to_string(p.busy.count()) + " ms in '" + p.stage + "' " +
                    std::string(ActivityName(p.activity)));
  }
  void OnStageEnded() override { lines.push_back("end"); }
  std::vector<std::string> lines;
};

struct Step {
  const char* path;
  FlashCommand command;
};

// The name labels the case in failure output through PrintTo, and names it in the instantiation.
struct ModelCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> heard;  // after "begin Updating"
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// A line is heard only when device, activity or bytes change. Bytes count what was moved, not
// addresses: 256 then 8192 gives 8448, 12%. A change of activity restarts the count, so writing
// shows 4096 after reading 8192, and the later read is verifying. A second erase or a clamped
// third read changes nothing and is not heard. 40000 gives 61%, and 80000 clamps to 65536. Failed
// commands add nothing, and 512 bytes rounds down to 0%. A new device keeps the count, so sg2
// shows 65536 but is still heard.
const std::vector<ModelCase>& Cases() {
  static const std::vector<ModelCase> cases = {
      {"ReadsCountFromZeroWhereverThePassStarts",
       {{"/dev/sg1", {Read, 0xC000, 256, true}}, {"/dev/sg1", {Read, 0, 8192, true}}},
       {"/dev/sg1 reading 256/65536 0%", "/dev/sg1 reading 8448/65536 12%"}},
      {"AReadAfterAWriteVerifies",
       {{"/dev/sg1", {Read, 0, 8192, true}},
        {"/dev/sg1", {Write, 0, 4096, true}},
        {"/dev/sg1", {Write, 4096, 4096, true}},
        {"/dev/sg1", {Read, 0, 8192, true}}},
       {"/dev/sg1 reading 8192/65536 12%", "/dev/sg1 writing 4096/65536 6%", "/dev/sg1 writing 8192/65536 12%",
        "/dev/sg1 verifying 8192/65536 12%"}},
      {"ErasesMoveNoBytes",
       {{"/dev/sg1", {Erase, 0, 0, true}}, {"/dev/sg1", {Erase, 0x8000, 0, true}}, {"/dev/sg1", {Write, 0, 8192, true}}},
       {"/dev/sg1 erasing 0/65536 0%", "/dev/sg1 writing 8192/65536 12%"}},
      {"BytesStopAtTheTotal",
       {{"/dev/sg1", {Read, 0, 40000, true}}, {"/dev/sg1", {Read, 0, 40000, true}}, {"/dev/sg1", {Read, 0, 40000, true}}},
       {"/dev/sg1 reading 40000/65536 61%", "/dev/sg1 reading 65536/65536 100%"}},
      {"RequestsThatFailedMoveNothing",
       {{"/dev/sg1", {Write, 0, 8192, false}}, {"/dev/sg1", {Read, 0, 8192, false}}, {"/dev/sg1", {Read, 0, 512, true}}},
       {"/dev/sg1 reading 512/65536 0%"}},
      {"AnotherDeviceIsAMove",
       {{"/dev/sg1", {Read, 0, kTotal, true}}, {"/dev/sg2", {Read, 0, 8192, true}}},
       {"/dev/sg1 reading 65536/65536 100%", "/dev/sg2 reading 65536/65536 100%"}},
  };
  return cases;
}

class ProgressModelTest : public testing::TestWithParam<ModelCase> {};

// The listener is attached before BeginStage, so the expected lines are framed by "begin Updating"
// and "end".
TEST_P(ProgressModelTest, StageMovesAsItsFlashCommandsGo) {
  ProgressModel model;
  HeardProgress heard;
  model.Listen(&heard);
  model.BeginStage("Updating", kTotal);
  for (const Step& step : GetParam().steps) model.OnFlashCommand(step.path, step.command);
  model.EndStage();
  std::vector<std::string> expected{"begin Updating"};
  expected.insert(expected.end(), GetParam().heard.begin(), GetParam().heard.end());
  expected.push_back("end");
  EXPECT_EQ(heard.lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Passes, ProgressModelTest, testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Scans and listings read the flash outside any stage: no bar moves. A new
// stage starts from nothing: its reads read, whatever the last one wrote.
TEST(ProgressModel, MovesOnlyWithinAStageAndEachStageStartsAfresh) {
  ProgressModel model;
  HeardProgress heard;
  model.Listen(&heard);
  model.OnFlashCommand("/dev/sg1", {Read, 0, 8192, true});
  model.BeginStage("Updating", kTotal);
  model.OnFlashCommand("/dev/sg1", {Write, 0, 8192, true});
  model.EndStage();
  model.OnFlashCommand("/dev/sg1", {Read, 0, 8192, true});
  model.BeginStage("Verifying", kTotal);
  model.OnFlashCommand("/dev/sg1", {Read, 0, 4096, true});
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"begin Updating", "/dev/sg1 writing 8192/65536 12%", "end",
                                                   "begin Verifying", "/dev/sg1 reading 4096/65536 6%"}));
  EXPECT_EQ(model.Current().stage, "Verifying");
  EXPECT_EQ(model.Current().bytesDone, 4096u);
}

// A busy notice carries where the stage stands; outside a stage it stands
// nowhere. It changes nothing of the position.
TEST(ProgressModel, BusyNoticesCarryTheCurrentPosition) {
  ProgressModel model;
  HeardProgress heard;
  model.Listen(&heard);
  model.NoticeBusy(2000ms);
  model.BeginStage("Restoring", kTotal);
  model.OnFlashCommand("/dev/sg1", {Erase, 0, 0, true});
  model.NoticeBusy(7300ms);
  model.EndStage();
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"busy 2000 ms in '' ", "begin Restoring",
                                                   "/dev/sg1 erasing 0/65536 0%", "busy 7300 ms in 'Restoring' erasing",
                                                   "end"}));
  // A busy notice leaves no busy time in Current.
  EXPECT_EQ(model.Current().busy, 0ms);
}

// Listen(nullptr) adds no listener, and both real listeners get the same lines.
TEST(ProgressModel, EveryListenerHearsInTurnAndNoneIsNoListener) {
  ProgressModel model;
  HeardProgress first;
  HeardProgress second;
  model.Listen(&first);
  model.Listen(nullptr);
  model.Listen(&second);
  model.BeginStage("Saving the flash", kTotal);
  EXPECT_EQ(first.lines, std::vector<std::string>{"begin Saving the flash"});
  EXPECT_EQ(second.lines, first.lines);
}

}  // namespace
}  // namespace qfw
