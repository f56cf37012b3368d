// The developer panel's handlers on the window-free workflow: the two
// exclusive boxes, the size choice, when Run is offered, the size lists,
// the file dialog, and Run starting each family's procedure on an emulated
// bridge.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "emulator/amic_flash.h"
#include "emulator/preset_contents.h"
#include "legacy/legacy_image.h"
#include "tests/app/workflow/scripted_panel.h"
#include "tests/app/workflow/workflow_fixture.h"
#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

using test::ByteVector;

// The single device most tests select, and the path the state's device table is pointed at.
constexpr const char* kPath = "/dev/sg1";
// Handed to the workflow as the folder the file dialog opens in the first time.
constexpr const char* kProgramDirectory = "/opt/qfw/";
// The warning a refresh shows when a firmware file's tag does not suit the selected chip.
constexpr const char* kMismatchText = "The firmware file seems not match this chip!";

// A folder of its own for the files a test writes.
class Scratch : public test::TemporaryFolder {
 public:
  // A firmware file whose header record carries the chip tag.
  std::string FirmwareFile(const std::string& name, const std::string& tag) const {
    // 4096 zero bytes with the four-byte marker at offset 0 and the tag's characters from offset
    // 4; in these tests a tag of "6140" suits the family-four preset and "6110" does not.
    ByteVector bytes(4096, 0);
    const ByteVector marker{0x55, 0xAA, 0xAA, 0x55};
    std::copy(marker.begin(), marker.end(), bytes.begin());
    std::copy(tag.begin(), tag.end(), bytes.begin() + 4);
    // Written to the real disk, since the workflow opens the named file itself; the backups a run
    // writes go to fake_.files instead.
    std::ofstream(File(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 4096);
    return File(name);
  }
};

// Values are taken modulo 0xFF, so every byte is 0 to 254 and never 0xFF, and a written image
// cannot be mistaken for erased flash; for seed 9, byte 0 is 9, byte 1 is 16 and byte 512 is (9 +
// 3584 + 1) % 255 = 24.
ByteVector Pattern(std::size_t size, std::uint8_t seed) {
  ByteVector bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((seed + i * 7 + (i >> 9)) % 0xFF);
  return bytes;
}

class DeveloperPanelTest : public test::WorkflowTest {
 protected:
  // The scripted panel and dialog must be attached before any test calls Construct, so that the
  // window's panel handlers use them.
  DeveloperPanelTest() { workflow_.UsePanel(panel_, dialog_, kProgramDirectory); }

  // The window after its construction, with the device at kPath selected
  // and its details refreshed, as an engineer's list would hold it (the
  // scan itself lists only the families the YES action updates).
  emu::EmulatedBridge& Select(const std::string& preset, const std::function<void(emu::DeviceConfig&)>& tweak = {}) {
    auto& bridge = AddDevice(kPath, preset, tweak);
    workflow_.Construct();
    // State fields are written directly, because the scan would not list these families; PathCount
    // of 1 makes the table's first entry the one device.
    WindowState& state = workflow_.State();
    state.PathCount = 1;
    state.DeviceTable[0].Path = kPath;
    view_.ClearDeviceList();
    view_.AppendDeviceListItem(preset);
    view_.SelectDeviceListItem(0);
    view_.SetEnabled(Control::DeviceList, true);
    // The details refresh reads the selected device, filling CurrentChipId and AmicModel that
    // tests check right after Select.
    workflow_.UpdateBtnCheck();
    return bridge;
  }

  // Run reads images for the older families from the fake resources under kLegacyImageType, so a
  // test must add them before it clicks Run.
  void AddLegacyImage(std::string_view name, ByteVector bytes) {
    fake_.resources.Add(std::string(kLegacyImageType), std::string(name), std::move(bytes));
  }

  // Run counts as offered exactly when UpdateBtn is enabled.
  bool RunOffered() const { return view_[Control::UpdateBtn].enabled; }
  // The size choice counts as shown only with the list both visible and enabled and its caption
  // visible.
  bool SizeChoiceShown() const {
    return view_[Control::FwSizeCheck].visible && view_[Control::FwSizeCheck].enabled &&
           view_[Control::FwSizeLable].visible;
  }
  bool Checked(Control box) const { return view_.IsChecked(box); }

  test::ScriptedPanel panel_{view_, workflow_};
  test::ScriptedFileDialog dialog_;
  Scratch scratch_;
};

// ---- The two exclusive boxes ------------------------------------------------------

TEST_F(DeveloperPanelTest, EraseOnlyAndBackupClearEachOther) {
  Select("QR40614");
  // Only family four shows the size choice, so the checks below need this preset to be of that
  // family.
  ASSERT_EQ(ChipFamilyOf(workflow_.State().CurrentChipId), 4);

  panel_.Click(Control::EraseOnlyCheck);
  EXPECT_TRUE(Checked(Control::EraseOnlyCheck));
  EXPECT_EQ(workflow_.State().EraseOnlyFlag, 1);
  EXPECT_TRUE(SizeChoiceShown());
  // Erasing reads no file, so the file name edit is disabled while erase-only is checked.
  EXPECT_FALSE(view_[Control::FwFilenameEdit].enabled);
  EXPECT_TRUE(RunOffered());

  panel_.Click(Control::BackupFWCheckBox);
  EXPECT_TRUE(Checked(Control::BackupFWCheckBox));
  EXPECT_FALSE(Checked(Control::EraseOnlyCheck));
  EXPECT_EQ(workflow_.State().EraseOnlyFlag, 0);
  EXPECT_TRUE(SizeChoiceShown());
  EXPECT_TRUE(view_[Control::FwFilenameEdit].enabled);
  EXPECT_TRUE(RunOffered());

  panel_.Click(Control::EraseOnlyCheck);
  EXPECT_FALSE(Checked(Control::BackupFWCheckBox));
  EXPECT_EQ(workflow_.State().EraseOnlyFlag, 1);

  // A second click unchecks erase-only, leaving neither box checked, which hides the size choice
  // and withdraws Run.
  panel_.Click(Control::EraseOnlyCheck);
  EXPECT_FALSE(Checked(Control::EraseOnlyCheck));
  EXPECT_FALSE(Checked(Control::BackupFWCheckBox));
  EXPECT_EQ(workflow_.State().EraseOnlyFlag, 0);
  EXPECT_FALSE(SizeChoiceShown());
  EXPECT_FALSE(view_[Control::FwSizeCheck].visible || view_[Control::FwSizeLable].visible);
  EXPECT_FALSE(RunOffered()) << "nothing to program";
}

// A preset outside family four gets neither the size list nor its caption, whichever box is
// clicked.
TEST_F(DeveloperPanelTest, TheSizeChoiceIsForFamilyFourOnly) {
  Select("QR40611");
  panel_.Click(Control::EraseOnlyCheck);
  EXPECT_FALSE(view_[Control::FwSizeCheck].visible);
  EXPECT_FALSE(view_[Control::FwSizeCheck].enabled);
  panel_.Click(Control::BackupFWCheckBox);
  EXPECT_FALSE(view_[Control::FwSizeLable].visible);
}

TEST_F(DeveloperPanelTest, FamilySixShowsTheNvramOptionOnEitherClickOfEraseOnly) {
  Select("QRB621");
  // The option is hidden before each click, so both the checking and the unchecking click of
  // erase-only must show it again; a backup click must not.
  for (int click = 0; click < 2; ++click) {
    view_.SetVisible(Control::NVRAMCheck, false);
    panel_.Click(Control::EraseOnlyCheck);
    EXPECT_TRUE(view_[Control::NVRAMCheck].visible) << "click " << click;
  }
  view_.SetVisible(Control::NVRAMCheck, false);
  panel_.Click(Control::BackupFWCheckBox);
  EXPECT_FALSE(view_[Control::NVRAMCheck].visible);
}

// ---- When Run is offered ------------------------------------------------------------

enum class FileField { Empty, Fits, DoesNotFit, Missing };

struct OfferCase {
  const char* what;
  bool eraseOnly;
  bool backup;
  bool noPaths;
  bool familyZero;
  FileField file;
  bool offered;
};
// Lets gtest print a failing case by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const OfferCase& c) { return out << c.what; }


class RunOfferTest : public DeveloperPanelTest, public testing::WithParamInterface<OfferCase> {};

TEST_P(RunOfferTest, Rules) {
  const OfferCase& c = GetParam();
  Select("QR40614");
  switch (c.file) {
    case FileField::Empty:
      break;
    case FileField::Fits:
      view_.SetText(Control::FwFilenameEdit, scratch_.FirmwareFile("fits.bin", "6140"));
      break;
    case FileField::DoesNotFit:
      view_.SetText(Control::FwFilenameEdit, scratch_.FirmwareFile("other.bin", "6110"));
      break;
    case FileField::Missing:
      view_.SetText(Control::FwFilenameEdit, scratch_.File("missing.bin"));
      break;
  }
  // These overrides come after Select, so they reach the box handlers but not the details refresh
  // that Select already ran.
  if (c.noPaths) workflow_.State().PathCount = 0;
  if (c.familyZero) workflow_.State().CurrentChipId = 0;
  // Cleared so only the messages from the clicks below are counted.
  messages_.shown.clear();
  // Each case ends on a click of the box it is about, so the handler
  // decides last; "neither" checks and clears erase-only.
  if (c.eraseOnly) panel_.Click(Control::EraseOnlyCheck);
  if (c.backup) panel_.Click(Control::BackupFWCheckBox);
  // Checking and then unchecking erase-only leaves both boxes clear and lets the handler decide
  // last with neither checked.
  if (!c.eraseOnly && !c.backup) {
    panel_.Click(Control::EraseOnlyCheck);
    panel_.Click(Control::EraseOnlyCheck);
  }
  EXPECT_EQ(RunOffered(), c.offered);
  // A file that cannot be opened is reported only when the handler goes on to read it: not for
  // erase-only, and not without a device path or with family zero.
  if (c.file == FileField::Missing && !c.eraseOnly && !c.noPaths && !c.familyZero) {
    ASSERT_FALSE(messages_.shown.empty());
    EXPECT_EQ(messages_.shown.back().text, "Open Firmware File Error!!");
  } else {
    EXPECT_TRUE(messages_.shown.empty()) << "a file that does not fit is not reported here";
  }
}

// For example, FitsButNoPaths withdraws Run despite a fitting file, EraseOnlyWhateverTheFile
// offers it with a file that does not fit, and BackupWithoutDevice offers it with no paths and
// family zero.
INSTANTIATE_TEST_SUITE_P(
    Offers, RunOfferTest,
    testing::Values(OfferCase{"EraseOnlyWithDevice", true, false, false, false, FileField::Empty, true},
                    OfferCase{"EraseOnlyWhateverTheFile", true, false, false, false, FileField::DoesNotFit, true},
                    OfferCase{"EraseOnlyWithoutPaths", true, false, true, false, FileField::Empty, false},
                    OfferCase{"EraseOnlyFamilyZero", true, false, false, true, FileField::Empty, false},
                    OfferCase{"FileThatFits", false, false, false, false, FileField::Fits, true},
                    OfferCase{"FileThatDoesNotFit", false, false, false, false, FileField::DoesNotFit, false},
                    OfferCase{"FileThatCannotBeOpened", false, false, false, false, FileField::Missing, false},
                    OfferCase{"NoFile", false, false, false, false, FileField::Empty, false},
                    OfferCase{"FitsButNoPaths", false, false, true, false, FileField::Fits, false},
                    OfferCase{"BackupWithoutDevice", false, true, true, true, FileField::Empty, true}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

// ---- The size lists -----------------------------------------------------------------

TEST_F(DeveloperPanelTest, SizeListsSetTheSettingsAndIgnoreTextThatNamesNoItem) {
  workflow_.Construct();
  // A reference to the live settings, so each step below sees the effect of every step before it.
  const TransferSettings& settings = workflow_.State().Settings;
  EXPECT_EQ(settings.firmwareSize, 65536) << "the list shows 32KB, but only a change sets the size";
  EXPECT_EQ(settings.transferPageSize, 16384);

  struct Step {
    Control list;
    int item;
    std::int32_t firmwareSize;
    std::int32_t pageSize;
  };
  // Size items double from 32768, so item 5 is 32768 << 5 = 1048576; page items halve from 32768,
  // so item 4 is 32768 >> 4 = 2048; items -1 and 6 name no item and leave both values as they
  // were.
  for (const Step& s : {Step{Control::FwSizeCheck, 0, 32768, 16384}, Step{Control::FwSizeCheck, 5, 1048576, 16384},
                        Step{Control::FwSizeCheck, -1, 1048576, 16384}, Step{Control::FwSizeCheck, 6, 1048576, 16384},
                        Step{Control::FwPgSizeCheck, 4, 1048576, 2048}, Step{Control::FwPgSizeCheck, 0, 1048576, 32768},
                        Step{Control::FwPgSizeCheck, -1, 1048576, 32768}}) {
    // Choose selects the item and runs the list's change handler, which is what sets the size.
    panel_.Choose(s.list, s.item);
    EXPECT_EQ(settings.firmwareSize, s.firmwareSize) << "item " << s.item;
    EXPECT_EQ(settings.transferPageSize, s.pageSize) << "item " << s.item;
  }
}

// ---- Load File and Browse ---------------------------------------------------------------

TEST_F(DeveloperPanelTest, TheDialogFirstOpensInTheProgramsFolder) {
  workflow_.Construct();
  workflow_.LoadBtnClick();
  // Later dialogs open in the folder the dialog reports, not in the program folder again.
  dialog_.directory = "/home/engineer/images/";
  workflow_.BackupBtnClick();
  EXPECT_EQ(dialog_.openedIn, (std::vector<std::string>{kProgramDirectory, "/home/engineer/images/"}));
}

TEST_F(DeveloperPanelTest, ACancelledDialogChangesNothingButTheStatus) {
  Select("QR40614");
  view_.SetText(Control::StatusEdit, "earlier");
  view_.SetText(Control::FwFilenameEdit, "kept.bin");
  // An unchanged count of requests shows that a cancelled dialog starts no refresh of the device.
  const std::size_t sent = driver_.sent.size();
  workflow_.LoadBtnClick();
  EXPECT_EQ(view_[Control::FwFilenameEdit].text, "kept.bin");
  // The status is cleared even though the dialog was cancelled.
  EXPECT_EQ(view_[Control::StatusEdit].text, "");
  EXPECT_FALSE(RunOffered());
  EXPECT_EQ(driver_.sent.size(), sent);
}

TEST_F(DeveloperPanelTest, ALoadedFileThatDoesNotFitIsWarnedAboutAndRunIsOfferedAnyway) {
  Select("QR40614");
  const std::string file = scratch_.FirmwareFile("other.bin", "6110");
  dialog_.answers.push_back(file);
  workflow_.LoadBtnClick();
  EXPECT_EQ(view_[Control::FwFilenameEdit].text, file);
  ASSERT_EQ(messages_.shown.size(), 1u) << "the details refresh checked the file";
  EXPECT_EQ(messages_.shown[0].text, kMismatchText);
  // The Load path only warns, unlike a box click in RunOfferTest, where a file that does not fit
  // withdraws Run.
  EXPECT_TRUE(RunOffered());
}

TEST_F(DeveloperPanelTest, BrowseFillsTheBackupNameWithoutARefresh) {
  Select("QR40614");
  const std::string file = scratch_.File("backup.bin");
  dialog_.answers.push_back(file);
  // Filling the backup name must send no request to the device.
  const std::size_t sent = driver_.sent.size();
  workflow_.BackupBtnClick();
  EXPECT_EQ(view_[Control::BackupFileEdit].text, file);
  EXPECT_EQ(driver_.sent.size(), sent);
  EXPECT_TRUE(RunOffered());
}

// ---- Run -------------------------------------------------------------------------------

TEST_F(DeveloperPanelTest, RunErasesTheChosenSizeOfAFamilyFourDevice) {
  auto& bridge = Select("QR40614");
  // With RdCheckBox checked, erase-only really erases; the next test shows the default image
  // programmed when it is clear.
  view_.SetChecked(Control::RdCheckBox, true);
  panel_.Click(Control::EraseOnlyCheck);
  panel_.Choose(Control::FwSizeCheck, 0);  // 32KB
  view_.SetText(Control::StatusEdit, "earlier");
  bool runOfferedDuringTheRun = true;
  std::string statusAtFirstPump;
  // The pump is called during the run with a running count, so the first call shows the status set
  // as the run begins, and every call checks that Run is withdrawn meanwhile.
  pump_.onPump = [&](int call) {
    if (call == 1) statusAtFirstPump = view_[Control::StatusEdit].text;
    runOfferedDuringTheRun = runOfferedDuringTheRun && RunOffered();
  };
  // Cleared so the first debug line is the one written by the click below.
  fake_.debug.lines.clear();

  workflow_.UpdateBtnClick();
  EXPECT_FALSE(runOfferedDuringTheRun);
  EXPECT_TRUE(RunOffered());
  EXPECT_EQ(statusAtFirstPump, "Start Erase only!");
  EXPECT_EQ(view_[Control::StatusEdit].text, "Erase flash all success!");
  ASSERT_FALSE(fake_.debug.lines.empty());
  EXPECT_EQ(fake_.debug.lines.front(), "Update Btn Press\n");
  ASSERT_FALSE(messages_.shown.empty());
  EXPECT_EQ(messages_.shown.back().text, "Please Turn-Off the Power and Turn-On Again!");
  // Only the chosen 32KB is erased to 0xFF; the second half of the 65536-byte older firmware stays
  // as it was.
  EXPECT_EQ(FlashBytes(bridge, 0, 32768), ByteVector(32768, 0xFF));
  const ByteVector older = emu::OlderFirmware(65536);
  EXPECT_EQ(FlashBytes(bridge, 32768, 32768), ByteVector(older.begin() + 32768, older.end()));
}

TEST_F(DeveloperPanelTest, RunWithoutRdVersionProgramsTheDefaultImageInsteadOfErasing) {
  const ByteVector image = Pattern(65536, 9);
  AddLegacyImage(kDefaultImageName, image);
  // The tweak gives the emulated flash the model number 5, which the details refresh in Select
  // stores as AmicModel.
  auto& bridge = Select("QR40611", [](emu::DeviceConfig& c) { emu::UseAmicFlash(c.flash, 5); });
  EXPECT_EQ(workflow_.State().AmicModel, 5);
  panel_.Click(Control::EraseOnlyCheck);
  workflow_.UpdateBtnClick();
  EXPECT_EQ(view_[Control::StatusEdit].text, "Programming Success!!");
  EXPECT_EQ(FlashBytes(bridge, 0, 65536), image);
}

TEST_F(DeveloperPanelTest, RunBacksUpToTheBrowsedFile) {
  auto& bridge = Select("QR40614");
  view_.SetChecked(Control::RdCheckBox, true);
  panel_.Click(Control::BackupFWCheckBox);
  panel_.Choose(Control::FwSizeCheck, 2);  // 128KB
  dialog_.answers.push_back(scratch_.File("old.bak"));
  workflow_.BackupBtnClick();
  workflow_.UpdateBtnClick();
  EXPECT_EQ(view_[Control::StatusEdit].text, "Read flash and backup success!");
  const ByteVector file = fake_.files.files[scratch_.File("old.bak")];
  // The file takes the full chosen 128KB, while only its first 65536 bytes are compared with the
  // flash.
  ASSERT_EQ(file.size(), 131072u);
  EXPECT_EQ(ByteVector(file.begin(), file.begin() + 65536), FlashBytes(bridge, 0, 65536));
}

TEST_F(DeveloperPanelTest, RunKeepsTheNvramOfAFamilySixDeviceWhateverItsBoxSays) {
  const ByteVector image = Pattern(40000, 3);
  AddLegacyImage(kFamily6ImageRevision1, image);
  auto& off = Select("QRB621");
  workflow_.UpdateBtnClick();
  // The first 4096 bytes keep the NVRAM area, and the remaining 40000 - 4096 = 35904 bytes come
  // from the image.
  EXPECT_EQ(FlashBytes(off, 0, 4096), emu::NvramArea());
  EXPECT_EQ(FlashBytes(off, 4096, 40000 - 4096), ByteVector(image.begin() + 4096, image.end()));

  auto& on = AddDevice("/dev/sg2", "QRB621");
  // The table is pointed at the second device without a fresh Select, so this run uses it with
  // NVRAMCheck checked.
  workflow_.State().DeviceTable[0].Path = "/dev/sg2";
  view_.SetChecked(Control::NVRAMCheck, true);
  workflow_.UpdateBtnClick();
  EXPECT_EQ(FlashBytes(on, 0, 4096), emu::NvramArea());
  EXPECT_EQ(FlashBytes(on, 4096, 40000 - 4096), ByteVector(image.begin() + 4096, image.end()));
}

TEST_F(DeveloperPanelTest, RunHandsTheRomTypeAndTheA1ChoiceToTheRomUpdate) {
  const ByteVector image = Pattern(65536, 12);
  AddLegacyImage(kDefaultImageName, image);
  auto& bridge = Select("QR40612-R", [](emu::DeviceConfig& c) {
    c.rom->type = 1;
    c.rom->a1Chip = true;
  });
  // The tweaked ROM type and A1 flag belong to this family, which is also why the A1 box is shown.
  ASSERT_EQ(ChipFamilyOf(workflow_.State().CurrentChipId), 18);
  EXPECT_TRUE(view_[Control::A1ChipCheck].visible);
  view_.SetChecked(Control::A1ChipCheck, true);
  panel_.Choose(Control::FlashTypeList, 1);
  workflow_.UpdateBtnClick();
  EXPECT_EQ(view_[Control::StatusEdit].text, "Programming & Compare Success!!");
  // The update must reach the ROM without any internal ROM switch, and its contents must equal the
  // image.
  EXPECT_EQ(bridge.InternalRomSwitchCount(), 0);
  const auto rom = bridge.Rom()->Contents();
  EXPECT_EQ(ByteVector(rom.begin(), rom.end()), image);
}

// No Select here: the workflow's own scan sets the family, for which Run only clears the status
// and sends no request.
TEST_F(DeveloperPanelTest, RunForTheUpdatedFamiliesOnlyClearsTheStatus) {
  AddDevice(kPath, "QRS642");
  workflow_.Construct();
  ASSERT_EQ(ChipFamilyOf(workflow_.State().CurrentChipId), kFamilyQrs642);
  view_.SetText(Control::StatusEdit, "earlier");
  const std::size_t sent = driver_.sent.size();
  workflow_.UpdateBtnClick();
  EXPECT_EQ(view_[Control::StatusEdit].text, "");
  EXPECT_EQ(driver_.sent.size(), sent);
  EXPECT_TRUE(RunOffered());
}

TEST_F(DeveloperPanelTest, ARescanAskedForDuringRunWaitsForItsEnd) {
  Select("QR40614");
  view_.SetChecked(Control::RdCheckBox, true);
  panel_.Click(Control::EraseOnlyCheck);
  const std::size_t scans = ScanCount();
  std::size_t scansDuringRun = 0;
  // A rescan asked for at the first pump must not run during the run, and exactly one must follow
  // once the run ends.
  pump_.onPump = [&](int call) {
    if (call == 1) workflow_.RefreshBtnClick();
    scansDuringRun = ScanCount() - scans;
  };
  workflow_.UpdateBtnClick();
  EXPECT_EQ(scansDuringRun, 0u);
  EXPECT_EQ(ScanCount(), scans + 1);
}

}  // namespace
}  // namespace qfw
