// The window's work and the rest of the machine: a bridge another program
// holds is left alone and named; the run after YES refuses a bridge whose
// disk is in use, saves the former flash, holds stop requests, keeps a
// record naming the backup while it runs, adds its line to the history,
// and closes the window when a stop request was held; records left behind
// are reported at start-up.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/job_history.h"
#include "app/update_record.h"
#include "tests/app/cli/cli_images.h"
#include "tests/app/workflow/scripted_panel.h"
#include "tests/app/workflow/workflow_fixture.h"
#include "tests/support/recording_hold.h"
#include "tests/support/scripted_block_devices.h"
#include "tests/support/temporary_folder.h"

namespace qfw::test {
namespace {

constexpr const char* kPath = "/dev/sg1";
const BridgeIdentity kBridge{"emulated-sg1", ""};

class WorkflowSafetyTest : public WorkflowTest {
 protected:
  void UseSafety(BlockDeviceClaims* blockDevices = nullptr) {
    workflow_.UseSafety({.locking = &locking_,
                         .interruptions = &hold_,
                         .stateDirectory = state_.Path(),
                         .blockDevices = blockDevices,
                         .mountRoots = {state_.Path() / "sys", state_.Path() / "mounts", state_.Path() / "swaps"}});
  }
  // Runs action after the first command that finds the record of the run.
  void WhenRecorded(emu::EmulatedBridge& bridge, std::function<void(const UpdateRecord&)> action) {
    watch_ = [this, &bridge, action = std::move(action)] {
      if (const auto record = UpdateRecords(state_.Path()).Find(kBridge, kPath)) {
        action(*record);
      } else {
        AfterCommand(bridge, static_cast<int>(bridge.Log().size()) + 1, watch_);
      }
    };
    AfterCommand(bridge, static_cast<int>(bridge.Log().size()) + 1, watch_);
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
  std::function<void()> watch_;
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
  WhenRecorded(bridge, [&](const UpdateRecord& record) {
    midway = record;
    hold_.Arrive(SIGTERM);
  });
  workflow_.EraseButtonClick();

  ASSERT_GE(hold_.begins.size(), 1u);
  EXPECT_EQ(hold_.begins.front(), before);  // from YES on
  EXPECT_EQ(hold_.endedBy, std::vector<int>{});
  ASSERT_TRUE(midway);
  EXPECT_EQ(midway->chip, "QRS642 Series");
  EXPECT_TRUE(std::filesystem::is_regular_file(midway->backup)) << midway->backup;
  EXPECT_TRUE(midway->program.starts_with("qfwupdate (pid ")) << midway->program;
  EXPECT_FALSE(UpdateRecords(state_.Path()).Find(kBridge, kPath));
  EXPECT_EQ(bridge.ResetCount(), 1);  // the run went to its end
  EXPECT_EQ(view_.closeCount, 1);
  EXPECT_EQ(workflow_.ExitCode(), 0);
  for (const ShownMessage& m : messages_.shown) {
    EXPECT_NE(m.text, "QRS642 Auto reset, Please wait device re-attached!") << "no box keeps a closing window open";
  }
}

// The disk behind the bridge holds a mounted file system: YES is refused
// before any command that changes the bridge, with a box that names it.
TEST_F(WorkflowSafetyTest, YesOnABridgeWhoseDiskIsMountedIsRefusedWithABox) {
  auto& bridge = AddDevice(kPath, "QRS642");
  const auto flashBefore = bridge.Flash().Contents();
  cli::test::WriteMountFixture(state_.Path(), "/dev/sdb1 /media/usb vfat rw 0 0\n");
  ScriptedBlockDevices blockDevices;
  UseSafety(&blockDevices);
  workflow_.Construct();
  ASSERT_EQ(view_[Control::devLable].text, "Click 'Yes' to proceed with the firmware update");
  const std::size_t before = bridge.Log().size();
  workflow_.EraseButtonClick();

  ASSERT_EQ(ErrorBoxes().size(), 1u);
  const std::string text = ErrorBoxes()[0].text;
  EXPECT_NE(text.find("/dev/sdb1 on /media/usb: a mounted file system (vfat)"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("Nothing was written.")) << text;
  EXPECT_EQ(text.find("--force"), std::string::npos) << text;
  EXPECT_LE(bridge.Log().size(), before + 1);  // the identity check's read, nothing more
  EXPECT_TRUE(std::ranges::equal(bridge.Flash().Contents(), flashBefore));
  EXPECT_EQ(bridge.ResetCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(HistoryFile(state_.Path(), false)));
}

// On a free disk the run saves the former flash under the automatic name,
// names it in its record, and adds its line to the history.
TEST_F(WorkflowSafetyTest, YesOnAFreeDiskSavesABackupRecordsItAndAddsHistory) {
  auto& bridge = AddDevice(kPath, "QRS642");
  const std::vector<std::uint8_t> flashBefore(bridge.Flash().Contents().begin(), bridge.Flash().Contents().end());
  cli::test::WriteMountFixture(state_.Path(), "/dev/sda1 / ext4 rw 0 0\n");
  ScriptedBlockDevices blockDevices;
  UseSafety(&blockDevices);
  workflow_.Construct();
  std::optional<UpdateRecord> midway;
  WhenRecorded(bridge, [&](const UpdateRecord& record) { midway = record; });
  workflow_.EraseButtonClick();

  EXPECT_TRUE(ErrorBoxes().empty());
  EXPECT_EQ(bridge.ResetCount(), 1);
  ASSERT_TRUE(midway);
  const std::filesystem::path backup = midway->backup;
  EXPECT_EQ(backup.parent_path(), state_.Path());
  EXPECT_TRUE(backup.filename().string().starts_with("QRS642-usbemulated-sg1-")) << backup;
  std::ifstream saved(backup, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, flashBefore);
  EXPECT_TRUE(std::filesystem::exists(backup.string() + ".json"));
  EXPECT_FALSE(UpdateRecords(state_.Path()).Find(kBridge, kPath));
  EXPECT_NE(std::ranges::find(fake_.debug.lines, "the former flash of /dev/sg1 is saved in " + backup.string()),
            fake_.debug.lines.end());

  const History history = ReadHistory(HistoryFile(state_.Path(), false));
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.entries[0].command, "update");
  EXPECT_EQ(history.entries[0].outcome, "updated");
  EXPECT_EQ(history.entries[0].backup, backup.string());
  EXPECT_EQ(history.entries[0].deviceId, "usb:emulated-sg1");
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
  ASSERT_FALSE(hold_.begins.empty()) << "the procedure held nothing";
  ASSERT_FALSE(hold_.ends.empty()) << "the hold never ended";
  EXPECT_EQ(hold_.begins.back(), before);
  EXPECT_EQ(hold_.ends.back(), static_cast<int>(driver_.sent.size()));
  EXPECT_GT(hold_.ends.back(), before);
}

}  // namespace
}  // namespace qfw::test
