// How the progress shows off and on a terminal.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/progress_display.h"
#include "app/cli/terminal_progress.h"
#include "app/write_retry_text.h"

namespace qfw::cli {
namespace {

using namespace std::chrono_literals;

// Plain mode (false): each distinct activity gets one line, so the second "writing" at 60% adds
// nothing and no percentage is printed. A notice goes on its own line, and 7300 ms shows as "7 s".
// EndStage adds nothing here.
TEST(ProgressDisplayTest, PlainOutputWritesALinePerActivity) {
  std::ostringstream out;
  ProgressDisplay display(out, false);
  display.BeginStage("Updating");
  display.Show("writing", 10);
  display.Show("writing", 60);
  display.Notice(BusyNoticeText(7300ms));
  display.Show("verifying", 100);
  display.EndStage();
  EXPECT_EQ(out.str(),
            "Updating: writing...\n"
            "device busy, do not unplug the bridge... (7 s)\n"
            "Updating: verifying...\n");
}

// Terminal mode (true): every draw starts with "\r\033[K" (carriage return, erase line). A notice
// wipes the bar, prints on its own line, and the bar is drawn again beneath it. EndStage ends the
// bar with a newline. At 50% the 30-cell bar has 15 '#' and 15 '-'.
TEST(ProgressDisplayTest, TerminalOutputRedrawsOneLineAndKeepsNoticesAbove) {
  std::ostringstream out;
  ProgressDisplay display(out, true);
  display.BeginStage("Restoring");
  display.Show("writing", 50);
  display.Notice("busy");
  display.EndStage();
  const std::string bar = "Restoring: writing [###############---------------]  50%";
  EXPECT_EQ(out.str(), "\r\033[K" + bar + "\r\033[Kbusy\n\r\033[K" + bar + "\n");
}

// Only a Compare failure names its address, printed in upper-case hex as given (0xC0FF stays
// "0xC0FF"). The last two fields become "attempt N of M".
TEST(WriteRetryTextTest, SaysWhyTheAttemptFailedAndWhichFollows) {
  const std::vector<std::pair<WriteRetry, std::string>> cases{
      {{AttemptFailure::Compare, 0x1000, 2, 3}, "verification failed at 0x1000; writing again (attempt 2 of 3)"},
      {{AttemptFailure::Compare, 0xC0FF, 3, 3}, "verification failed at 0xC0FF; writing again (attempt 3 of 3)"},
      {{AttemptFailure::Write, 0, 2, 3}, "a write request failed; writing again (attempt 2 of 3)"},
      {{AttemptFailure::ReadBack, 0, 3, 3},
       "the read-back for the verification failed; writing again (attempt 3 of 3)"},
  };
  for (const auto& [retry, text] : cases) EXPECT_EQ(WriteRetryText(retry), text);
}

}  // namespace
}  // namespace qfw::cli
