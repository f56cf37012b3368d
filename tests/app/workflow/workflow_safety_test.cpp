// The window's work and the rest of the machine: a bridge another program
// holds is left alone and named; the run after YES holds stop requests,
// keeps a record while it runs, and closes the window when a stop request
// was held; records left behind are reported at start-up.

#include <gtest/gtest.h>
#include <signal.h>

#include "app/update_record.h"
#include "tests/app/workflow/scripted_panel.h"
#include "tests/app/workflow/workflow_fixture.h"
#include "tests/support/recording_hold.h"
#include "tests/support/temporary_folder.h"

namespace qfw::test {
namespace {

constexpr const char* kPath = "/dev/sg1";
const BridgeIdentity kBridge{"emulated-sg1", ""};

class WorkflowSafetyTest : public WorkflowTest {
 protected:
  void UseSafety() {
    workflow_.UseSafety({.locking = &locking_, .interruptions = &hold_, .stateDirectory = state_.Path()});
  }
  // Runs action right after the bridge's nth command.
  void AfterCommand(emu::EmulatedBridge& bridge, int n, std::function<void()> action) {
    bridge.RaiseSignalAfter({.afterCommands = n, .signal = SIGTERM});
    bus_.SetSignalRaiser([action = std::move(action)](int) { action(); });
  }
  std::vector<ShownMessage> ErrorBoxes() const {
    std::vector<ShownMessage> boxes;
    for (const ShownMessage& m : messages_.shown) {
      if (m.caption == "Error") boxes.push_back(m);
    }
    return boxes;
  }

  TemporaryFolder state_;
  RecordingHold hold_{[this] { return static_cast<int>(driver_.sent.size()); }};
};

TEST_F(WorkflowSafetyTest, ABridgeAnotherProgramHoldsIsLeftAloneAndNamedOnce) {
  AddDevice(kPath, "QRS642");
  MemoryLocks terminal(lockTable_, "qfwupdate-cli (pid 9)");
  const LockAttempt theirs = terminal.TryLock("usb-emulated-sg1");
  UseSafety();
  workflow_.Construct();
  EXPECT_TRUE(driver_.sent.empty());
  EXPECT_GE(fake_.clock.Now(), kWindowLockWait);
  ASSERT_EQ(ErrorBoxes().size(), 1u);
  EXPECT_EQ(ErrorBoxes()[0].text, "/dev/sg1 is in use by qfwupdate-cli (pid 9); nothing was sent to it.");
  EXPECT_EQ(view_[Control::devLable].text, "                 No device found!!");

  workflow_.RefreshBtnClick();  // a rescan while it is still held: no second box
  EXPECT_EQ(ErrorBoxes().size(), 1u);
}

TEST_F(WorkflowSafetyTest, TheRunHoldsStopsKeepsARecordAndThenClosesTheWindow) {
  auto& bridge = AddDevice(kPath, "QRS642");
  UseSafety();
  workflow_.Construct();
  ASSERT_EQ(view_[Control::devLable].text, "Click 'Yes' to proceed with the firmware update");
  const int before = static_cast<int>(driver_.sent.size());
  std::optional<UpdateRecord> midway;
  AfterCommand(bridge, static_cast<int>(bridge.Log().size()) + 30, [&] {
    midway = UpdateRecords(state_.Path()).Find(kBridge, kPath);
    hold_.Arrive(SIGTERM);
  });
  workflow_.EraseButtonClick();

  ASSERT_EQ(hold_.begins, (std::vector<int>{before}));  // from YES on
  EXPECT_EQ(hold_.endedBy, std::vector<int>{});
  ASSERT_TRUE(midway);
  EXPECT_EQ(midway->chip, "QRS642 Series");
  EXPECT_EQ(midway->backup, "");
  EXPECT_EQ(midway->program, "qfwupdate");
  EXPECT_FALSE(UpdateRecords(state_.Path()).Find(kBridge, kPath));
  EXPECT_EQ(bridge.ResetCount(), 1);  // the run went to its end
  EXPECT_EQ(view_.closeCount, 1);
  EXPECT_EQ(workflow_.ExitCode(), 0);
  for (const ShownMessage& m : messages_.shown) {
    EXPECT_NE(m.text, "QRS642 Auto reset, Please wait device re-attached!") << "no box keeps a closing window open";
  }
}

TEST_F(WorkflowSafetyTest, AFailedRunThatHeldAStopEndsWithFailure) {
  auto& bridge = AddDevice(kPath, "QRS642");
  // The second chunk of each of the three write attempts fails.
  bridge.FailCommands({test::Bytes("df 00"), 1, 2});
  bridge.FailCommands({test::Bytes("df 01"), 2, 1});
  UseSafety();
  workflow_.Construct();
  AfterCommand(bridge, static_cast<int>(bridge.Log().size()) + 5, [&] { hold_.Arrive(SIGHUP); });
  workflow_.EraseButtonClick();
  EXPECT_EQ(view_.closeCount, 1);
  EXPECT_EQ(workflow_.ExitCode(), 1);
}

TEST_F(WorkflowSafetyTest, StartUpReportsAnUpdateThatNeverFinished) {
  AddDevice(kPath, "QRS642");
  UpdateRecords(state_.Path())
      .Write({.bridge = kBridge, .backup = "/root/b.bin", .started = "2026-12-01 10:00:00 UTC"}, kPath);
  UseSafety();
  workflow_.Construct();
  ASSERT_EQ(ErrorBoxes().size(), 1u);
  EXPECT_EQ(ErrorBoxes()[0].text,
            "/dev/sg1: The last update of this bridge was interrupted at 2026-12-01 10:00:00 UTC; run the update "
            "again (the former flash is in /root/b.bin).");
}

TEST_F(WorkflowSafetyTest, ThePanelsRunHoldsStopsAroundItsProcedure) {
  ScriptedPanel panel(view_, workflow_);
  ScriptedFileDialog dialog;
  workflow_.UsePanel(panel, dialog, "/opt/qfw/");
  AddDevice(kPath, "QR40614");
  UseSafety();
  workflow_.Construct();
  WindowState& state = workflow_.State();
  state.PathCount = 1;
  state.DeviceTable[0].Path = kPath;
  view_.ClearDeviceList();
  view_.AppendDeviceListItem("QR40614");
  view_.SelectDeviceListItem(0);
  view_.SetEnabled(Control::DeviceList, true);
  workflow_.UpdateBtnCheck();
  view_.SetChecked(Control::RdCheckBox, true);
  panel.Click(Control::EraseOnlyCheck);
  const int before = static_cast<int>(driver_.sent.size());

  workflow_.UpdateBtnClick();
  EXPECT_EQ(hold_.begins.back(), before);
  EXPECT_EQ(hold_.ends.back(), static_cast<int>(driver_.sent.size()));
  EXPECT_GT(hold_.ends.back(), before);
}

}  // namespace
}  // namespace qfw::test
