// Stop signals at every command of the window's update paths and of the
// developer panel's procedures: before YES (or Run) the signal ends the
// program with the device untouched; from then on to the end of the work it
// is held, the work finishes exactly as it would have, the notice is given
// once, and the window closes with the run's status; after the work (the
// rescans that follow it) the signal ends the program again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/signal_hold.h"
#include "tests/support/notice_pipe.h"
#include "tests/reliability/procedure_paths.h"
#include "tests/reliability/workflow_paths.h"

namespace qfw::test {
namespace {

constexpr std::array<int, 4> kSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

using ByteVector = std::vector<std::uint8_t>;

struct ProgramEnded {};

std::atomic<bool> ended{false};
void EndTheProgram(int) { ended = true; }

struct Outcome {
  bool ended = false;
  ByteVector memory;
  int closes = 0;
  int exitCode = 0;
  std::string notice;
  std::size_t commands = 0;
};

// The path from the first scan to its outcome, with a signal after the
// device's kth command (none for k = 0).
Outcome RunWithSignalAt(const SweptPath& path, std::size_t k) {
  SweepMachine machine(path.Setup());
  NoticePipe notices;
  SignalHold hold(notices.WriteEnd(), EndTheProgram);
  ended = false;
  machine.workflow.UseSafety({.interruptions = &hold});
  // As the panel's Run button holds them around its procedure.
  machine.aroundProcedure = [&hold](const std::function<bool()>& procedure) {
    const HeldInterruptions held(hold);
    return procedure();
  };
  machine.bus.SetSignalRaiser([&](int signal) { hold.Deliver(signal); });
  machine.hooks.before = [](const std::string&, const ScsiRequest&) {
    if (ended) throw ProgramEnded{};
  };
  if (k > 0) {
    machine.Device().RaiseSignalAfter(
        {.afterCommands = static_cast<int>(k), .signal = kSignals[k % kSignals.size()]});
  }
  try {
    path.Run(machine);
  } catch (const ProgramEnded&) {
  }
  return Outcome{.ended = ended,
                 .memory = path.Memory(machine.Device()),
                 .closes = machine.view.closeCount,
                 .exitCode = machine.workflow.ExitCode(),
                 .notice = notices.Read(),
                 .commands = machine.Device().Log().size()};
}

class WindowSignalSweep : public testing::TestWithParam<std::shared_ptr<SweptPath>> {};

TEST_P(WindowSignalSweep, TheWorkIsEitherUntouchedOrFinished) {
  const SweptPath& path = *GetParam();
  const Outcome clean = RunWithSignalAt(path, 0);
  ASSERT_FALSE(clean.ended);
  SweepMachine untouched(path.Setup());
  const ByteVector before = path.Memory(untouched.Device());
  int held = 0;
  int endedRuns = 0;
  for (std::size_t k = 1; k <= clean.commands; k += path.Stride()) {
    const Outcome run = RunWithSignalAt(path, k);
    if (run.ended) {
      ++endedRuns;
      EXPECT_EQ(run.memory, held == 0 ? before : clean.memory) << path.Name() << ": ended after command " << k;
      continue;
    }
    ++held;
    EXPECT_EQ(run.memory, clean.memory) << path.Name() << ": signal after command " << k;
    if (path.ThroughTheWindow()) {
      EXPECT_EQ(run.closes, 1) << path.Name() << ": the window closes once the work is done, " << k;
      EXPECT_EQ(run.exitCode, 0) << path.Name() << " " << k;
    }
    EXPECT_EQ(run.notice, std::string(kHeldSignalNotice) + "\n") << path.Name() << " " << k;
  }
  EXPECT_GT(endedRuns, 0) << path.Name();
  EXPECT_GT(held, 0) << path.Name();
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowSignalSweep,
                         testing::Values(std::shared_ptr<SweptPath>(Family13Path()),
                                         std::shared_ptr<SweptPath>(Family10BlockPath()),
                                         std::shared_ptr<SweptPath>(Family10LegacyPath()),
                                         std::shared_ptr<SweptPath>(SerialFlashPmcPath()),
                                         std::shared_ptr<SweptPath>(SerialFlashAmicPath()),
                                         std::shared_ptr<SweptPath>(Family6NvramPath()),
                                         std::shared_ptr<SweptPath>(RomPath())),
                         [](const auto& param_info) {
                           std::string name = param_info.param->Name();
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

}  // namespace
}  // namespace qfw::test
