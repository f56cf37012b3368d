// The stop signals on their way through the watcher: held during a hold,
// the program's end outside one, SIGPIPE never.

#include "platform/signal_hold.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sys/wait.h>
#include <string>

#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

std::atomic<int> endedBy{0};
void RecordEnding(int signal) { endedBy = signal; }

// A pipe whose read end collects the notices.
class NoticePipe {
 public:
  NoticePipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_ = UniqueFd(fds[0]);
    write_ = UniqueFd(fds[1]);
  }
  int WriteEnd() const { return write_.Get(); }
  std::string Drain() {
    write_ = UniqueFd();
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(read_.Get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  UniqueFd read_;
  UniqueFd write_;
};

class SignalHoldTest : public testing::Test {
 protected:
  void SetUp() override { endedBy = 0; }
  NoticePipe notices_;
  SignalHold hold_{notices_.WriteEnd(), RecordEnding};
};

TEST_F(SignalHoldTest, OutsideAHoldEverySignalEndsTheProgram) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    hold_.Deliver(signal);
    EXPECT_EQ(endedBy, signal);
  }
  EXPECT_EQ(hold_.HeldSignal(), 0);
  EXPECT_EQ(notices_.Drain(), "");
}

TEST_F(SignalHoldTest, DuringAHoldTheFirstSignalIsKeptAndTheNoticeGivenOnce) {
  {
    const HeldInterruptions held(hold_);
    hold_.Deliver(SIGHUP);
    hold_.Deliver(SIGINT);
    {
      const HeldInterruptions nested(hold_);
      hold_.Deliver(SIGTERM);
    }
    hold_.Deliver(SIGQUIT);  // the outer hold is still on
    EXPECT_EQ(endedBy, 0);
  }
  EXPECT_EQ(hold_.HeldSignal(), SIGHUP);
  EXPECT_EQ(notices_.Drain(), std::string(kHeldSignalNotice) + "\n");
  hold_.Deliver(SIGINT);
  EXPECT_EQ(endedBy, SIGINT);
}

TEST_F(SignalHoldTest, APauseWaitsForTheHoldToEndAndNeverCountsAsAStop) {
  for (const int pause : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    endedBy = 0;
    hold_.Deliver(pause);
    EXPECT_EQ(endedBy, pause) << "outside a hold the program pauses at once";
    endedBy = 0;
    {
      const HeldInterruptions held(hold_);
      hold_.Deliver(pause);
      EXPECT_EQ(endedBy, 0) << "the write goes on";
      EXPECT_EQ(hold_.HeldSignal(), 0);
    }
    EXPECT_EQ(endedBy, pause) << "the pause comes once the hold has ended";
  }
  EXPECT_EQ(notices_.Drain(), std::string(kHeldSignalNotice) + "\n");
}

TEST(SignalHoldAfterTheFirstHold, HeldToTheEndKeepsEveryLaterRequestFromEndingTheProgram) {
  endedBy = 0;
  NoticePipe notices;
  SignalHold hold(notices.WriteEnd(), RecordEnding, AfterTheFirstHold::HeldToTheEnd);
  hold.Deliver(SIGINT);
  EXPECT_EQ(endedBy, SIGINT) << "before the first hold, as ever";
  endedBy = 0;
  { const HeldInterruptions held(hold); }
  hold.Deliver(SIGTERM);
  hold.Deliver(SIGTSTP);
  EXPECT_EQ(endedBy, 0);
  EXPECT_EQ(hold.HeldSignal(), SIGTERM);
  EXPECT_EQ(notices.Drain(), std::string(kHeldSignalNotice) + "\n");
}

// A child process under a real watcher, in a process group of its own so
// that the kernel lets the stop through (an orphaned group ignores it). It
// is sent SIGTSTP, then SIGCONT, and then told to finish with status 0.
struct SeenAfterThePause {
  bool stopped = false;
  int exitStatus = -1;  // -1: ended by a signal
};

SeenAfterThePause PauseAChild(AfterTheFirstHold after, bool holdBefore) {
  int ready[2];
  int go[2];
  EXPECT_EQ(::pipe(ready), 0);
  EXPECT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::close(ready[0]);
    ::close(go[1]);
    SignalHold hold(2, nullptr, after);
    if (holdBefore) {
      const HeldInterruptions held(hold);
    }
    ::close(ready[1]);  // the watcher is on
    char byte;
    while (::read(go[0], &byte, 1) > 0) {
    }
    std::_Exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte;
  while (::read(ready[0], &byte, 1) > 0) {
  }
  ::close(ready[0]);
  SeenAfterThePause seen;
  ::kill(child, SIGTSTP);
  int status = 0;
  // A child that neither stops nor ends is a fault, not a hang of the suite.
  pid_t changed = 0;
  for (int tries = 0; changed == 0 && tries < 500; ++tries) {
    changed = ::waitpid(child, &status, WUNTRACED | WNOHANG);
    if (changed == 0) ::usleep(10'000);
  }
  seen.stopped = changed == child && WIFSTOPPED(status);
  ::kill(child, SIGCONT);
  ::close(go[1]);
  if (!(changed == child && !WIFSTOPPED(status))) ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) seen.exitStatus = WEXITSTATUS(status);
  return seen;
}

// The window between its runs, and either program before its first write:
// Ctrl-Z stops the program as the shell expects, and "fg" lets it go on.
TEST(SignalHoldPause, OutsideAHoldCtrlZStopsTheProgramAndNeverEndsIt) {
  const struct {
    const char* name;
    AfterTheFirstHold after;
    bool holdBefore;
  } cases[] = {
      {"the window before any run", AfterTheFirstHold::EndAtOnce, false},
      {"the window after a run", AfterTheFirstHold::EndAtOnce, true},
      {"the terminal program before its job changes a bridge", AfterTheFirstHold::HeldToTheEnd, false},
  };
  for (const auto& c : cases) {
    const SeenAfterThePause seen = PauseAChild(c.after, c.holdBefore);
    EXPECT_TRUE(seen.stopped) << c.name;
    EXPECT_EQ(seen.exitStatus, 0) << c.name << ": the program did not go on after the pause";
  }
}

TEST_F(SignalHoldTest, AClosedPipeIsAFailedWriteNotTheEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const char byte = 'x';
  EXPECT_EQ(::write(fds[1], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
  EXPECT_EQ(endedBy, 0);
}

TEST(SignalHoldEnding, RemovesTheTemporaryFilesAndEndsByTheSignal) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child sees the parent's folder
  const test::TemporaryFolder folder;
  const auto temporary = folder / "backup.bin.part";
  const auto kept = folder / "backup.bin";
  std::ofstream(temporary) << "partial";
  std::ofstream(kept) << "whole";
  EXPECT_EXIT(
      {
        SignalHold hold;
        const TemporaryFileRegistration registration(temporary);
        hold.Deliver(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST(SignalHoldEnding, AJobUnderAHoldEndsWithItsOwnStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SignalHold hold;
        {
          const HeldInterruptions held(hold);
          hold.Deliver(SIGINT);
        }
        std::exit(hold.HeldSignal() == SIGINT ? 7 : 1);
      },
      testing::ExitedWithCode(7), kHeldSignalNotice);
}

}  // namespace
}  // namespace qfw
