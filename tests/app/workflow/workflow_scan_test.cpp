// The device scan as the main window shows it: which devices are listed,
// which receive the vendor mode commands, and the prompt or the red
// nothing-to-do message.

#include <gtest/gtest.h>

#include "platform/access_advice.h"
#include "tests/app/workflow/workflow_fixture.h"

namespace qfw {
namespace {

using test::ByteVector;
using namespace std::chrono_literals;

// CountSent matches these command bytes as text, so the tests can count how often each path was
// put into the vendor mode and taken out of it again.
constexpr const char* kModeEnter = "ff 04 51 52 55";
constexpr const char* kModeLeave = "ff 04 51 52 aa";
// The remaining constants are the exact label and list texts the window shows. The leading spaces
// are part of the expected strings, so any change in padding fails the comparisons.
constexpr const char* kPrompt = "Click 'Yes' to proceed with the firmware update";
constexpr const char* kAlreadyUpdated = "               The chip already updated!!";
constexpr const char* kNoDevice = "                 No device found!!";
constexpr const char* kQrs642Item = "<<USB>> Quorell QRS642 Bridge   ";

class WorkflowScanTest : public test::WorkflowTest {
 protected:
  // Checks the state after a scan that found a bridge to update. The prompt is black, EraseButton
  // and ExitBtn are shown and enabled, and ExtBtn and the replug label are hidden.
  void ExpectReady() {
    EXPECT_EQ(view_[Control::devLable].text, kPrompt);
    EXPECT_EQ(view_[Control::devLable].colour, TextColour::Black);
    EXPECT_TRUE(view_[Control::devLable].visible);
    for (const Control button : {Control::EraseButton, Control::ExitBtn}) {
      EXPECT_TRUE(view_[button].visible);
      EXPECT_TRUE(view_[button].enabled);
    }
    EXPECT_FALSE(view_[Control::ExtBtn].visible);
    EXPECT_FALSE(view_[Control::replugLable1].visible);
  }
  // Checks the opposite state. The message is red, ExtBtn is shown, and EraseButton and ExitBtn
  // are both hidden and disabled, so leaving is the only choice.
  void ExpectNothingToDo(const char* text) {
    EXPECT_EQ(view_[Control::devLable].text, text);
    EXPECT_EQ(view_[Control::devLable].colour, TextColour::Red);
    EXPECT_TRUE(view_[Control::ExtBtn].visible);
    for (const Control button : {Control::EraseButton, Control::ExitBtn}) {
      EXPECT_FALSE(view_[button].visible);
      EXPECT_FALSE(view_[button].enabled);
    }
  }
  // Makes the bridge's flash hold the embedded image.
  void HoldEmbedded(emu::DeviceConfig& config) { config.flash.contents = embedded_; }
};

// With no device the list holds a placeholder item and item 0 is still selected. The chip id and
// model stay zero, and no command at all is sent.
TEST_F(WorkflowScanTest, NoDevice) {
  workflow_.Construct();
  EXPECT_EQ(workflow_.State().PathCount, 0);
  EXPECT_EQ(view_.items, std::vector<std::string>{"No available device!!!"});
  EXPECT_EQ(view_.SelectedDeviceListItem(), 0);
  EXPECT_FALSE(view_[Control::DeviceList].enabled);
  EXPECT_FALSE(view_[Control::UpdateBtn].enabled);
  ExpectNothingToDo(kNoDevice);
  EXPECT_EQ(workflow_.State().CurrentChipId, 0);
  EXPECT_EQ(workflow_.State().AmicModel, 0);
  EXPECT_TRUE(driver_.sent.empty());
}

// The emulated bridge is expected to come out as family 13 at revision 0. The status line says the
// chip does not support the update even while the prompt is shown. LeaveModeOnExit marks the entry
// for the mode-leave that Destroy sends.
TEST_F(WorkflowScanTest, OneBridgeThatNeedsTheUpdate) {
  auto& bridge = AddDevice("/dev/sg1", "QRS642");
  workflow_.Construct();
  EXPECT_EQ(workflow_.State().PathCount, 1);
  EXPECT_EQ(view_.items, std::vector<std::string>{kQrs642Item});
  EXPECT_EQ(view_.SelectedDeviceListItem(), 0);
  EXPECT_TRUE(view_[Control::DeviceList].enabled);
  EXPECT_EQ(workflow_.State().DeviceTable[0].Path, "/dev/sg1");
  EXPECT_TRUE(workflow_.State().DeviceTable[0].LeaveModeOnExit);
  EXPECT_EQ(CountSent("/dev/sg1", kModeEnter), 1u);
  EXPECT_TRUE(bridge.InMode());
  ExpectReady();
  EXPECT_EQ(workflow_.State().CurrentChipId, MakeChipId(13, 0));
  EXPECT_EQ(view_[Control::ChipLabelEdit].text, "QRS642 Series");
  EXPECT_EQ(view_[Control::FwVerLableEdit].text, "Ver 67.01.00");
  EXPECT_EQ(view_[Control::StatusEdit].text, "The chip not support Firmware Update!");
}

// PathCount counts both candidates, but only the bridge fills DeviceTable[0]. The stick receives
// no mode entry, no flash read and not the other vendor command checked here.
TEST_F(WorkflowScanTest, UsbStickBeforeTheBridge) {
  AddDevice("/dev/sg1", "usb-stick");
  auto& bridge = AddDevice("/dev/sg2", "QRS642");
  workflow_.Construct();
  EXPECT_EQ(workflow_.State().PathCount, 2);
  EXPECT_EQ(view_.items, std::vector<std::string>{kQrs642Item});
  EXPECT_EQ(workflow_.State().DeviceTable[0].Path, "/dev/sg2");
  EXPECT_TRUE(bridge.InMode());
  EXPECT_EQ(CountSent("/dev/sg1", kModeEnter), 0u);
  EXPECT_EQ(CountSent("/dev/sg1", "df 10 00 20 00 00 00 00 00 00 00 fa"), 0u) << "the stick's flash is not read";
  EXPECT_EQ(CountSent("/dev/sg1", "ff 04 23"), 0u);
  ExpectReady();
}

// A bridge whose flash already holds the embedded image is still put into the mode during
// identification, but it is not listed. The pending bridge at /dev/sg2 therefore takes table slot
// 0.
TEST_F(WorkflowScanTest, TwoBridgesTheFirstAlreadyUpdated) {
  auto& updated = AddDevice("/dev/sg1", "QRS642", [&](emu::DeviceConfig& c) { HoldEmbedded(c); });
  auto& pending = AddDevice("/dev/sg2", "QRS642");
  workflow_.Construct();
  EXPECT_EQ(view_.items, std::vector<std::string>{kQrs642Item});
  EXPECT_EQ(workflow_.State().DeviceTable[0].Path, "/dev/sg2");
  EXPECT_TRUE(updated.InMode()) << "identified and put into the vendor mode, though not listed";
  EXPECT_TRUE(pending.InMode());
  ExpectReady();

  // Exactly the two devices that entered the mode leave it.
  workflow_.Destroy();
  EXPECT_EQ(CountSent("/dev/sg1", kModeLeave), 1u);
  EXPECT_EQ(CountSent("/dev/sg2", kModeLeave), 1u);
  EXPECT_FALSE(updated.InMode());
  EXPECT_FALSE(pending.InMode());
}

// An empty list with selection -1 tells this case apart from NoDevice, where a placeholder item is
// selected.
TEST_F(WorkflowScanTest, AllBridgesAlreadyUpdated) {
  AddDevice("/dev/sg1", "usb-stick");
  AddDevice("/dev/sg2", "QRS642", [&](emu::DeviceConfig& c) { HoldEmbedded(c); });
  workflow_.Construct();
  EXPECT_TRUE(view_.items.empty());
  EXPECT_EQ(view_.SelectedDeviceListItem(), -1);
  ExpectNothingToDo(kAlreadyUpdated);
}

// The QR40614 is a candidate path but not a supported family. It is never put into the mode, and
// Destroy sends it no mode-leave either.
TEST_F(WorkflowScanTest, PathsButNoSupportedController) {
  AddDevice("/dev/sg1", "usb-stick");
  AddDevice("/dev/sg2", "QR40614");
  workflow_.Construct();
  EXPECT_EQ(workflow_.State().PathCount, 2);
  EXPECT_TRUE(view_.items.empty());
  ExpectNothingToDo(kNoDevice);
  EXPECT_EQ(CountSent("/dev/sg2", kModeEnter), 0u);
  workflow_.Destroy();
  EXPECT_EQ(CountSent("/dev/sg2", kModeLeave), 0u);
}

// Disk and CD-ROM interfaces: every supported path is listed by itself and
// leaves the mode on exit; the stick and the SATA disk get nothing.
// A node the user may not open looks like no device at all; the window
// says so as the scan decides, and an Error message tells how to get
// access, once per node and program run.
TEST_F(WorkflowScanTest, ANodeTheUserMayNotOpenGetsTheAdviceOncePerNode) {
  // A denied open produces the same red no-device state, plus one Error box whose text comes from
  // AccessDeniedBoxText.
  AddDevice("/dev/sg1", "QRS642").SetPermissionDenied(true);
  workflow_.Construct();
  ExpectNothingToDo(kNoDevice);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].caption, "Error");
  EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Error);
  EXPECT_EQ(messages_.shown[0].text, AccessDeniedBoxText("/dev/sg1"));

  // WMDeviceChange starts a delayed rescan, and advancing the clock 1300 ms lets it run. Neither
  // this rescan nor the Refresh one shows the box for /dev/sg1 again.
  AddDevice("/dev/sg2", "QRS642");  // the arrival's rescan lists it
  workflow_.WMDeviceChange(kDeviceArrival);
  AdvanceTime(1300ms);
  ExpectReady();
  EXPECT_EQ(messages_.shown.size(), 1u);
  workflow_.RefreshBtnClick();
  EXPECT_EQ(messages_.shown.size(), 1u);

  // The second denied node is a new node, so it gets its own box. The window stays ready because
  // /dev/sg2 is still listed.
  AddDevice("/dev/sg3", "QRS642").SetPermissionDenied(true);
  workflow_.WMDeviceChange(kDeviceArrival);
  AdvanceTime(1300ms);
  ExpectReady();
  ASSERT_EQ(messages_.shown.size(), 2u);
  EXPECT_EQ(messages_.shown[1].text, AccessDeniedBoxText("/dev/sg3"));
}

// Four devices give four paths. sg0 is not USB storage and drops out, and the QRS641 adds its
// CD-ROM interface sg3. sg1, sg2 and sg3 each get one mode entry and one leave, even though only
// one item is listed.
TEST_F(WorkflowScanTest, ModeLeaveGoesExactlyWhereModeEnterWent) {
  AddDevice("/dev/sg0", "usb-stick", [](emu::DeviceConfig& c) { c.usbStorage = false; });
  AddDevice("/dev/sg1", "QRS642");
  AddDevice("/dev/sg4", "usb-stick");
  AddDevice("/dev/sg2", "QRS641", [](emu::DeviceConfig& c) { c.cdromPath = "/dev/sg3"; });
  workflow_.Construct();
  EXPECT_EQ(workflow_.State().PathCount, 4);
  EXPECT_EQ(view_.items.size(), 1u) << "no QRS641 image here: the QRS641 is not offered, yet was in the vendor mode";
  workflow_.Destroy();
  for (const char* path : {"/dev/sg1", "/dev/sg2", "/dev/sg3"}) {
    EXPECT_EQ(CountSent(path, kModeEnter), 1u) << path;
    EXPECT_EQ(CountSent(path, kModeLeave), 1u) << path;
  }
  for (const char* path : {"/dev/sg0", "/dev/sg4"}) {
    EXPECT_EQ(CountSent(path, kModeEnter), 0u) << path;
    EXPECT_EQ(CountSent(path, kModeLeave), 0u) << path;
  }
  // A second Destroy must not send the mode-leave again.
  workflow_.Destroy();
  EXPECT_EQ(CountSent("/dev/sg1", kModeLeave), 1u) << "sent once";
}

// A later scan that finds fewer devices unmarks the entries it no longer fills.
TEST_F(WorkflowScanTest, RescanUnmarksDevicesThatAreGone) {
  AddDevice("/dev/sg1", "QRS642");
  AddDevice("/dev/sg2", "QRS642");
  workflow_.Construct();
  // After the unplug the rescan fills only one entry. The sg2 entry loses its mark, so Destroy
  // sends the leave to sg1 alone.
  bus_.Unplug("/dev/sg2");
  workflow_.RefreshBtnClick();
  EXPECT_EQ(view_.items.size(), 1u);
  workflow_.Destroy();
  EXPECT_EQ(CountSent("/dev/sg1", kModeLeave), 1u);
  EXPECT_EQ(CountSent("/dev/sg2", kModeLeave), 0u);
}

// Where device paths do not depend on case, the table holds the path in
// lower case and every command after the identification uses it.
TEST_F(WorkflowScanTest, PathsAreLowerCased) {
  AddDevice("/dev/sg1", "QRS642");
  // Discovery reports the path in upper case and the driver folds case. The inquiry goes to the
  // path as found, while the mode entry goes to the lower-cased table path.
  discovery_.upperCase = true;
  driver_.foldCase = true;
  workflow_.Construct();
  EXPECT_EQ(workflow_.State().DeviceTable[0].Path, "/dev/sg1");
  EXPECT_EQ(CountSent("/dev/sg1", kModeEnter), 1u);
  EXPECT_EQ(CountSent("/DEV/SG1", kModeEnter), 0u);
  EXPECT_GT(CountSent("/DEV/SG1", "12"), 0u) << "identified by the path as found";
}

// At most 16 candidates of at most 255 characters reach the scan; the rest
// are left out without harm.
TEST_F(WorkflowScanTest, SurplusAndOverLongPathsAreLeftOut) {
  // The test adds eighteen bridges plus one 305-character disk path. The long path is skipped and
  // only the first 16 of sg10 to sg27 are kept, so slot 15 holds sg25 and sg26 never enters the
  // mode.
  for (int i = 0; i < 18; ++i) AddDevice("/dev/sg" + std::to_string(10 + i), "QRS642");
  discovery_.extraDiskPaths.push_back("/dev/" + std::string(300, 'x'));
  workflow_.Construct();
  EXPECT_EQ(workflow_.State().PathCount, 16);
  EXPECT_EQ(view_.items.size(), 16u);
  EXPECT_EQ(workflow_.State().DeviceTable[15].Path, "/dev/sg25");
  EXPECT_EQ(CountSent("/dev/sg26", kModeEnter), 0u);
  ExpectReady();
}

TEST_F(WorkflowScanTest, ConstructionHidesTheDeveloperPanelOnce) {
  AddDevice("/dev/sg1", "QRS642");
  // The check box and edit states set before Construct show what construction changes.
  // EraseOnlyFlag follows the check, FwFilenameEdit is enabled again, the panel is hidden and the
  // height is 100.
  view_.SetChecked(Control::EraseOnlyCheck, true);
  view_.SetEnabled(Control::FwFilenameEdit, false);
  workflow_.Construct();
  EXPECT_EQ(view_.height, 100);
  EXPECT_EQ(workflow_.State().EraseOnlyFlag, 1);
  EXPECT_FALSE(view_[Control::RdPanel].visible);
  EXPECT_FALSE(view_[Control::UpdateBtn].enabled);
  EXPECT_TRUE(view_[Control::FwFilenameEdit].enabled);

  // The inquiry count taken here shows that each RdCheckBoxClick re-reads the details. An
  // unchecked click takes 129 off the height again, and a checked one restores 100 and shows the
  // panel.
  const std::size_t inquiries = CountSent("/dev/sg1", "12");
  workflow_.RdCheckBoxClick();
  EXPECT_EQ(view_.height, 100 - 129) << "each call shrinks once more";
  EXPECT_EQ(CountSent("/dev/sg1", "12"), inquiries + 1) << "and refreshes the details";
  view_.SetChecked(Control::RdCheckBox, true);
  workflow_.RdCheckBoxClick();
  EXPECT_EQ(view_.height, 100);
  EXPECT_TRUE(view_[Control::RdPanel].visible);
}

}  // namespace
}  // namespace qfw
