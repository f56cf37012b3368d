// Stop and pause signals at every request of the terminal program's
// writing jobs: a signal that arrives before the job's first changing
// command ends (or pauses) the program with the bridge untouched; one that
// arrives later, up to the job's very end, is held: the job finishes, says
// that it held the signal, and ends with its own status and report. Never
// is a bridge left half written, nor stopped half way until "fg".

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>

#include "emulator/hex_text.h"
#include "flash/image_layout.h"
#include "platform/signal_hold.h"
#include "tests/support/notice_pipe.h"
#include "tests/app/cli/cli_rig.h"

namespace qfw::cli {
namespace {

using test::Bytes;

constexpr const char* kPath = "/dev/sg1";
constexpr std::array<int, 7> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
// The requests to stop among them (the others ask for a pause).
constexpr std::array<int, 4> kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The program's end by a signal, as the watcher would bring it about.
std::atomic<test::EndGate*> runningGate{nullptr};
std::atomic<int> endingSignal{0};
void EndTheProgram(int signal) {
  endingSignal = signal;
  if (test::EndGate* gate = runningGate.load()) gate->ended = true;
}

// One emulated machine, as a test fixture is, for one run of the sweep.
class Machine final : public test::CliRig {
 public:
  void TestBody() override {}
  using CliRig::AddBridge;
  using CliRig::bus_;
  using CliRig::Err;
  using CliRig::FlashOf;
  using CliRig::folder_;
  using CliRig::gate_;
  using CliRig::interruptions_;
  using CliRig::Out;
  using CliRig::Run;
};

struct SweptJob {
  const char* name;
  std::function<void(Machine&)> setUp;  // the bridge at kPath and any files
  std::function<std::vector<std::string>(Machine&)> args;
};

void PrintTo(const SweptJob& job, std::ostream* out) { *out << job.name; }

struct Outcome {
  bool ended = false;
  ExitCode code = ExitCode::Failure;
  Bytes flash;
  std::string out;
  std::string err;
  std::string notice;
};

// The job with a signal after the device's kth command (none for k = 0).
Outcome RunWithSignalAt(const SweptJob& job, int k) {
  Machine machine;
  job.setUp(machine);
  qfw::test::NoticePipe notices;
  SignalHold hold(notices.WriteEnd(), EndTheProgram, AfterTheFirstHold::HeldToTheEnd);
  machine.interruptions_ = &hold;
  machine.bus_.SetSignalRaiser([&](int signal) { hold.Deliver(signal); });
  if (k > 0) {
    machine.bus_.Find(kPath)->RaiseSignalAfter({.afterCommands = k, .signal = kSignals[static_cast<std::size_t>(k) % kSignals.size()]});
  }
  runningGate = &machine.gate_;
  endingSignal = 0;
  Outcome outcome;
  try {
    outcome.code = machine.Run(job.args(machine)).code;
  } catch (const test::ProgramEnded&) {
  }
  runningGate = nullptr;
  outcome.ended = machine.gate_.ended;
  outcome.flash = machine.FlashOf(kPath);
  // Each machine has a folder of its own: its name is left out.
  const auto withoutFolder = [&](std::string text) {
    const std::string folder = machine.folder_.Path().string();
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
      text.replace(at, folder.size(), "FOLDER");
    }
    return text;
  };
  outcome.out = withoutFolder(machine.Out());
  outcome.err = withoutFolder(machine.Err());
  outcome.notice = notices.Read();
  return outcome;
}

int CommandCount(const SweptJob& job) {
  Machine machine;
  job.setUp(machine);
  machine.Run(job.args(machine));
  return static_cast<int>(machine.bus_.Find(kPath)->Log().size());
}

class SignalSweep : public testing::TestWithParam<SweptJob> {};

TEST_P(SignalSweep, EverySignalEitherEndsTheProgramBeforeAChangeOrIsHeldToTheEnd) {
  const SweptJob& job = GetParam();
  const Outcome clean = RunWithSignalAt(job, 0);
  ASSERT_FALSE(clean.ended);
  Machine untouched;
  job.setUp(untouched);
  const Bytes before = untouched.FlashOf(kPath);
  ASSERT_NE(clean.flash, before) << job.name << ": the job must change the flash";

  const int commands = CommandCount(job);
  int ended = 0;
  int held = 0;
  for (int k = 1; k <= commands; ++k) {
    const Outcome run = RunWithSignalAt(job, k);
    if (run.ended) {
      ++ended;
      EXPECT_EQ(run.flash, before) << job.name << ": ended by a signal after command " << k;
      EXPECT_EQ(run.notice, "") << k;
      EXPECT_EQ(held, 0) << job.name << ": a signal after command " << k
                         << " ended the program, though an earlier one was held";
      continue;
    }
    ++held;
    EXPECT_EQ(run.flash, clean.flash) << job.name << ": signal after command " << k;
    EXPECT_EQ(run.code, clean.code) << k;
    EXPECT_EQ(run.out, clean.out) << k;
    EXPECT_EQ(run.notice, std::string(kHeldSignalNotice) + "\n") << k;
  }
  EXPECT_GT(ended, 0) << job.name;
  EXPECT_GT(held, 0) << job.name;
  RecordProperty("commands", commands);
}

Bytes Family10Flash(std::uint8_t seed) {
  Bytes flash(kFlashImageSize);
  for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<std::uint8_t>(i * seed + (i >> 9));
  flash[126] = 'Q';
  flash[127] = 'R';
  return flash;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SignalSweep,
    testing::Values(
        SweptJob{"UpdateFamily13",
                 [](Machine& m) {
                   m.AddBridge(kPath, "QRS642", test::OlderFlash13());
                 },
                 [](Machine& m) {
                   return std::vector<std::string>{"update", "--yes", "--backup", (m.folder_ / "former.bin").string()};
                 }},
        SweptJob{"RestoreFamily13",
                 [](Machine& m) {
                   m.AddBridge(kPath, "QRS642", test::OtherImage13(0x11));
                   test::WriteFile(m.folder_ / "saved.bin", test::OlderFlash13());
                 },
                 [](Machine& m) {
                   return std::vector<std::string>{"restore", "--yes", "-d", kPath, (m.folder_ / "saved.bin").string(),
                                                   "--backup", (m.folder_ / "former.bin").string()};
                 }},
        SweptJob{"RestoreFamily10OlderCommands",
                 [](Machine& m) {
                   emu::DeviceConfig config = emu::Preset("QRS641").value();
                   config.path = kPath;
                   config.blockCommands = false;
                   config.flash.contents = Family10Flash(3);
                   m.bus_.Add(config);
                   test::WriteFile(m.folder_ / "saved.bin", Family10Flash(7));
                 },
                 [](Machine& m) {
                   return std::vector<std::string>{"restore", "--yes", "-d", kPath, (m.folder_ / "saved.bin").string(),
                                                   "--backup", (m.folder_ / "former.bin").string()};
                 }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// update --all stopped during the first bridge's write: that bridge is
// finished, the others are not attempted, and the run is not a success.
TEST(SignalSweepFleet, AnInterruptedUpdateOfAllFinishesTheCurrentBridgeAndAttemptsNoMore) {
  const auto setUp = [](Machine& machine) {
    machine.AddBridge("/dev/sg1", "QRS642", test::OlderFlash13());
    machine.AddBridge("/dev/sg2", "QRS642", test::OlderFlash13());
  };
  int firstBridgeCommands = 0;
  {
    Machine clean;
    setUp(clean);
    ASSERT_EQ(clean.Run({"update", "--all", "--yes"}).code, ExitCode::Success) << clean.Err();
    firstBridgeCommands = static_cast<int>(clean.bus_.Find("/dev/sg1")->Log().size());
  }
  for (const int signal : kStopSignals) {
    SCOPED_TRACE(signal);
    Machine machine;
    setUp(machine);
    qfw::test::NoticePipe notices;
    SignalHold hold(notices.WriteEnd(), EndTheProgram, AfterTheFirstHold::HeldToTheEnd);
    machine.interruptions_ = &hold;
    machine.bus_.SetSignalRaiser([&](int raised) { hold.Deliver(raised); });
    // Near the end of the first bridge's update, well inside its hold.
    machine.bus_.Find("/dev/sg1")->RaiseSignalAfter({.afterCommands = firstBridgeCommands - 3, .signal = signal});
    runningGate = &machine.gate_;
    const ExitCode code = machine.Run({"update", "--all", "--yes"}).code;
    runningGate = nullptr;
    EXPECT_FALSE(machine.gate_.ended);
    EXPECT_NE(code, ExitCode::Success);
    EXPECT_NE(machine.FlashOf("/dev/sg1"), test::OlderFlash13()) << "the bridge under way is finished";
    EXPECT_EQ(machine.FlashOf("/dev/sg2"), test::OlderFlash13()) << "the next is not attempted";
    EXPECT_NE(machine.Out().find("not-attempted"), std::string::npos) << machine.Out();
    EXPECT_EQ(notices.Read(), std::string(kHeldSignalNotice) + "\n");
  }
}

}  // namespace
}  // namespace qfw::cli
