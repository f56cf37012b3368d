// The progress bar's step and the reporter that long operations write to.

#include <gtest/gtest.h>

#include "app/workflow/step_progress.h"
#include "tests/app/workflow/recording_window_view.h"

namespace qfw {
namespace {

// Starting at 90, a step of 20 stops at 100 rather than 110, and a further step of 10 leaves it at
// 100.
TEST(StepProgress, CapsAtOneHundredAndMovesOnlyWhileShown) {
  test::RecordingWindowView view;
  view.SetVisible(Control::FwUpdatBar, true);
  view.SetProgressPosition(90);
  StepProgress(view, 20);
  EXPECT_EQ(view.ProgressPosition(), 100);
  StepProgress(view, 10);
  EXPECT_EQ(view.ProgressPosition(), 100);
  view.SetProgressPosition(30);
  // Once the bar is hidden, a step of 10 leaves the position at 30.
  view.SetVisible(Control::FwUpdatBar, false);
  StepProgress(view, 10);
  EXPECT_EQ(view.ProgressPosition(), 30);
}

TEST(ViewProgressReporter, StepsAndStatusGoToTheWindow) {
  test::RecordingWindowView view;
  ViewProgressReporter reporter(view);
  view.SetVisible(Control::FwUpdatBar, true);
  // The reporter's step moves the window's bar, so it must be shown first.
  reporter.StepProgress(10);
  reporter.SetStatusText("ReadFlash...");
  // Each append adds to the text already set: "ReadFlash..." plus two dots gives five.
  reporter.AppendStatusText(".");
  reporter.AppendStatusText(".");
  EXPECT_EQ(view.ProgressPosition(), 10);
  EXPECT_EQ(view.Text(Control::StatusEdit), "ReadFlash.....");
}

}  // namespace
}  // namespace qfw
