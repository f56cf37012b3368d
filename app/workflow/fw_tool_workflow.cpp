/*
 * Drives the main window's behaviour through the WindowView and PanelView interfaces: the device
 * scan that fills the list and the device table, the details refresh of the selected device, the
 * update run with its safety steps, the developer-panel toggle, and exit and hot-plug rescans. The
 * handlers share state_ (DeviceTable, PathCount, CurrentChipId, Settings) and the busy_ flag. Work
 * runs inside a BusyScope; a rescan or close asked for while busy_ is set is recorded as deferred,
 * and RunDeferred replays it once the scope has ended. After construction, either Construct runs,
 * or ConstructBeforeScan runs and FirstScan follows. Destroy sends CmdModeLeave to every table
 * entry still marked.
 */
#include "app/workflow/fw_tool_workflow.h"

#include <optional>
#include <string>
#include <string_view>

#include "device/device_events.h"
#include "app/workflow/workflow_busy_scope.h"
#include "app/outcome_texts.h"
#include "app/file_io.h"
#include "app/record_fields.h"
#include "app/update_record.h"
#include "flash/whole_flash.h"
#include "device/candidate_paths.h"
#include "app/update_image.h"
#include "device/chip_identification.h"
#include "device/commands.h"
#include "platform/access_advice.h"

namespace qfw {
namespace {

// Shown in devLable when at least one device is listed.
constexpr std::string_view kPromptText = "Click 'Yes' to proceed with the firmware update";
constexpr std::string_view kFileMismatchText = "The firmware file seems not match this chip!";
constexpr std::string_view kMessageCaption = "Message";
constexpr std::string_view kErrorCaption = "Error";
// StartRunDisplay resets the bar to 0, then steps it by this much before anything is sent.
constexpr int kRunStartProgress = 20;

// Arrival and remove-complete are named because neither has bit 0x2 set (0x8000 & 0x2 and 0x8004 &
// 0x2 are 0). Any other code rescans only through that bit: kDeviceNodesChanged 0x0007 has it and
// rescans; kConfigChanged 0x0018 (binary 11000) lacks it and is ignored.
bool StartsRescan(std::uint32_t code) {
  return code == kDeviceArrival || code == kDeviceRemoveComplete || (code & 0x2) != 0;
}

// The panel as drawn, before the window hands over its own: the program
// changes no box, the lists name no item.
class DesignPanel final : public PanelView {
 public:
  // Only SetEditText has an effect: it writes straight into the view's field. Boxes are not
  // changed, and SelectedItem answers -1 for every list.
  explicit DesignPanel(WindowView& view) : view_(view) {}
  void SetChecked(Control, bool) override {}
  void SetEditText(Control edit, std::string_view text) override { view_.SetText(edit, text); }
  int SelectedItem(Control) const override { return -1; }

 private:
  WindowView& view_;
};

// Execute always answers cancelled, so BrowseInto clears the status and sets the initial
// directory, then returns without changing a field. The directory it was given is still kept and
// reported back.
class CancelledDialog final : public FileDialog {
 public:
  std::string InitialDirectory() const override { return directory_; }
  void SetInitialDirectory(const std::string& directory) override { directory_ = directory; }
  std::optional<std::string> Execute() override { return std::nullopt; }

 private:
  std::string directory_;
};

}  // namespace

// host_ copies the context's services but swaps in progress_, which is built on the view, so
// procedures run through context_ report progress into the window. context_ refers to host_, so
// host_ must be declared before it. panel_ and dialog_ point at the design panel and the cancelled
// dialog until UsePanel replaces them.
FwToolWorkflow::FwToolWorkflow(const Context& context, DeviceDiscovery& discovery, WindowView& view,
                               TimerService& timers)
    : view_(view),
      timers_(timers),
      discovery_(discovery),
      progress_(view),
      host_{context.host.clock, context.host.messages, context.host.debug, context.host.pump, progress_,
            context.host.resources, context.host.files},
      context_{context.transport, host_},
      designPanel_(std::make_unique<DesignPanel>(view)),
      cancelledDialog_(std::make_unique<CancelledDialog>()),
      panel_(designPanel_.get()),
      dialog_(cancelledDialog_.get()) {}

// The eager start-up: it scans at once, applies the panel toggle (when unchecked, this hides the
// panel and refreshes the details), then reports unfinished updates.
void FwToolWorkflow::Construct() {
  state_.EraseOnlyFlag = view_.IsChecked(Control::EraseOnlyCheck) ? 1 : 0;
  RefreshBtnClick();
  RdCheckBoxClick();
  ReportUnfinishedUpdates();
}

// The window can be on screen while the bridges take their time: nothing
// is asked of them here, and the question waits for the scan's outcome.
void FwToolWorkflow::ConstructBeforeScan() {
  // Read from the box as designed, before any handler can change it.
  state_.EraseOnlyFlag = view_.IsChecked(Control::EraseOnlyCheck) ? 1 : 0;
  // Prompt and run buttons stay hidden until the first scan's outcome decides them.
  for (const Control control : {Control::devLable, Control::EraseButton, Control::ExitBtn, Control::ExtBtn}) {
    view_.SetVisible(control, false);
  }
  // HidePanel here stands in for RdCheckBoxClick's unchecked branch. FirstScan then only needs the
  // details refresh.
  if (!view_.IsChecked(Control::RdCheckBox)) HidePanel();
  firstScanPending_ = true;
}

// The rest of the construction: what Construct does after the panel's
// toggle, in the same order, the details refresh of the toggle included.
void FwToolWorkflow::FirstScan() {
  // Runs once: later calls, and calls after Construct, do nothing.
  if (!firstScanPending_) return;
  firstScanPending_ = false;
  RefreshBtnClick();
  // The details refresh that RdCheckBoxClick would have done; it runs even when the panel is
  // checked.
  UpdateBtnCheck();
  ReportUnfinishedUpdates();
}

// A bridge another program works with was waited for and left alone: the
// user hears who has it, once.
void FwToolWorkflow::ReportBridgesInUse(const std::vector<std::string>& paths) {
  // Without a locking service there is no refusal to report.
  if (safety_.locking == nullptr) return;
  for (const std::string& path : paths) {
    const auto refusal = safety_.locking->RefusalFor(path);
    // The key joins path and refusal text, so the same bridge refused for a different reason is
    // reported again.
    if (!refusal || !reportedInUse_.insert(path + " " + RefusalText(*refusal)).second) continue;
    host_.messages.Show(path + " " + RefusalText(*refusal) + "; nothing was sent to it.", kErrorCaption,
                        MessageIcon::Error);
  }
}

void FwToolWorkflow::ReportUnfinishedUpdates() {
  // With no state directory there are no update records to read.
  if (!safety_.stateDirectory) return;
  const UpdateRecords records(*safety_.stateDirectory);
  for (const std::string& path : FindCandidatePaths(discovery_, host_.debug).paths) {
    // A record must match both the bridge's identity and its path to be reported.
    if (const auto record = records.Find(discovery_.IdentityOf(path), path)) {
      host_.messages.Show(path + ": " + InterruptedText(*record) + ".", kErrorCaption, MessageIcon::Error);
    }
  }
}

// ---- Scan -----------------------------------------------------------------

void FwToolWorkflow::RefreshBtnClick() {
  // The rescan is not lost: RunDeferred performs it after the current work ends.
  if (busy_) {
    rescanDeferred_ = true;
    return;
  }
  {
    BusyScope scope(*this);
    Scan();
  }
  // Replays a close or rescan asked for during this scan. Because it loops, a rescan asked for
  // during that scan runs too.
  RunDeferred();
}

void FwToolWorkflow::Scan() {
  view_.SetVisible(Control::replugLable1, false);
  view_.SetVisible(Control::ExtBtn, false);
  view_.SetVisible(Control::devLable, true);
  // Order matters. PathCount and the table are filled before ShowScanList, whose RefreshDetails
  // reads both. Refusals are told last, after the list and outcome are on screen.
  ScanResult scan = ScanDevices(context_, discovery_);
  ReportBridgesInUse(scan.candidates);
  // Clears listed on bridges that could only be refused, so ListedCount and the list below leave
  // them out.
  const std::vector<std::string> withoutImage = LeaveOutWithoutImage(scan);
  state_.PathCount = scan.PathCount;
  FillDeviceTable(scan);
  if (scan.PathCount == 0) {
    ShowNoPaths();
  } else {
    ShowScanList(scan);
  }
  ShowScanOutcome(scan);
  AdviseOnDeniedPaths(scan);
  TellWithoutImage(withoutImage);
}

// YES is never offered for a bridge it could only refuse: a bridge with no
// image to write is not listed, and what YES would have said is told
// instead, naming the bridge. Returns those texts.
std::vector<std::string> FwToolWorkflow::LeaveOutWithoutImage(ScanResult& scan) {
  std::vector<std::string> refusals;
  for (ScannedDevice& device : scan.devices) {
    if (!device.listed) continue;
    // Each listed bridge's chip is identified here, which sends commands to every listed bridge.
    const std::uint8_t family = ChipFamilyOf(IdentifyChip(context_, device.path));
    const auto refusal = ImageRefusal(context_, imageFile_, device.path, family);
    if (!refusal) continue;
    device.listed = false;
    // Named once: a refusal that names the bridge already stands alone.
    const bool named = refusal->find(device.path) != std::string::npos;
    refusals.push_back(named ? *refusal : device.path + " (" + std::string(ChipName(family)) + "): " + *refusal);
  }
  return refusals;
}

// Once per bridge and text in a program run: hot-plug rescans do not
// repeat it.
void FwToolWorkflow::TellWithoutImage(const std::vector<std::string>& refusals) {
  for (const std::string& refusal : refusals) {
    if (toldWithoutImage_.insert(refusal).second) host_.messages.Show(refusal, kErrorCaption, MessageIcon::Error);
  }
}

// Listed devices first, in list order; after them the devices that
// received CmdModeEnter without being listed. Exactly those are marked for
// CmdModeLeave; the entries after them keep their paths unmarked.
void FwToolWorkflow::FillDeviceTable(const ScanResult& scan) {
  // The table has a fixed size; devices beyond it are not entered and are never marked.
  std::size_t next = 0;
  for (const bool listed : {true, false}) {
    for (const ScannedDevice& device : scan.devices) {
      if (device.listed != listed || next == state_.DeviceTable.size()) continue;
      state_.DeviceTable[next].Path = device.path;
      // The identity at scan time, which PreparedUpdate later compares with the bridge it is about
      // to change.
      scannedBridges_[device.path] = discovery_.IdentityOf(device.path);
      state_.DeviceTable[next].LeaveModeOnExit = true;
      ++next;
    }
  }
  // Entries past the last filled one keep their old paths but will not get CmdModeLeave.
  for (std::size_t i = next; i < state_.DeviceTable.size(); ++i) state_.DeviceTable[i].LeaveModeOnExit = false;
}

void FwToolWorkflow::ShowNoPaths() {
  view_.ClearDeviceList();
  // One placeholder item, selected, in a disabled list. RefreshDetails later sees PathCount 0 and
  // returns early.
  view_.AppendDeviceListItem(kNoDeviceItem);
  view_.SelectDeviceListItem(0);
  view_.SetEnabled(Control::DeviceList, false);
  view_.SetEnabled(Control::UpdateBtn, false);
  for (const Control field : {Control::ChipLabelEdit, Control::DiskLetterLable, Control::FwVerLableEdit,
                              Control::SFlashTypeLable, Control::StatusEdit}) {
    view_.SetText(field, "");
  }
  view_.SetEnabled(Control::FlashTypeList, false);
  view_.SetEnabled(Control::A1ChipCheck, false);
  view_.SetVisible(Control::NVRAMCheck, false);
}

void FwToolWorkflow::ShowScanList(const ScanResult& scan) {
  view_.ClearDeviceList();
  for (const ScannedDevice& device : scan.devices) {
    if (device.listed) view_.AppendDeviceListItem(device.description);
  }
  view_.SetEnabled(Control::DeviceList, true);
  // -1 when every device was left out; RefreshDetails then finds no selection and shows nothing.
  view_.SelectDeviceListItem(scan.ListedCount() > 0 ? 0 : -1);
  RefreshDetails();
}

void FwToolWorkflow::ShowScanOutcome(const ScanResult& scan) {
  const bool ready = scan.ListedCount() > 0;
  view_.SetTextColour(Control::devLable, ready ? TextColour::Black : TextColour::Red);
  // Black prompt when ready. Otherwise red, with the already-updated text if such a device was
  // seen, else the no-device text.
  view_.SetText(Control::devLable, ready ? kPromptText : scan.AlreadyUpdatedSeen ? kAlreadyUpdatedText : kNoDeviceText);
  for (const Control button : {Control::EraseButton, Control::ExitBtn}) {
    view_.SetEnabled(button, ready);
    view_.SetVisible(button, ready);
  }
  view_.SetVisible(Control::ExtBtn, !ready);
}

// A node the user may not open looks like no device at all: the window
// shows what the scan found, and a message says how to get access, once per
// node and program run (hot-plug rescans do not repeat it).
void FwToolWorkflow::AdviseOnDeniedPaths(const ScanResult& scan) {
  for (const std::string& path : scan.deniedPaths) {
    // insert reports false for a node already advised about in this run.
    if (!advisedPaths_.insert(path).second) continue;
    host_.messages.Show(AccessDeniedBoxText(path), kErrorCaption, MessageIcon::Error);
  }
}

// ---- Details ----------------------------------------------------------------

void FwToolWorkflow::UpdateBtnCheck() {
  // Unlike RefreshBtnClick, a details refresh asked for while busy is dropped, not deferred.
  if (busy_) return;
  {
    BusyScope scope(*this);
    RefreshDetails();
  }
  RunDeferred();
}

void FwToolWorkflow::RefreshDetails() {
  // Hidden first; only ShowDetails shows it again, for a serial-flash chip whose details ask for
  // it.
  view_.SetVisible(Control::NVRAMCheck, false);
  const int selected = view_.SelectedDeviceListItem();
  // With no device or no valid selection, the fields keep whatever they show.
  if (state_.PathCount == 0 || selected < 0 || static_cast<std::size_t>(selected) >= state_.DeviceTable.size()) {
    return;
  }
  const DeviceRecord& record = state_.DeviceTable[static_cast<std::size_t>(selected)];
  std::optional<std::string> firmwareFile;
  const std::string fileName = view_.Text(Control::FwFilenameEdit);
  // The file is checked only when the list is enabled and the field names something; otherwise
  // ReadDeviceDetails gets no file.
  if (view_.IsEnabled(Control::DeviceList) && !fileName.empty()) firmwareFile = fileName;
  const DeviceDetails details =
      ReadDeviceDetails(context_, record.Path, firmwareFile, [this](FileCheck check) { ShowFileCheck(check); });
  state_.CurrentChipId = details.chipId;
  // A device that reports no model leaves the previous AmicModel in place.
  if (details.amicModel) state_.AmicModel = *details.amicModel;
  ShowDetails(details);
  view_.SetText(Control::DiskLetterLable, record.DriveLetters);
}

// Told right after the chip's identification: a file that does not fit is
// reported before the other details are read.
void FwToolWorkflow::ShowFileCheck(FileCheck check) {
  // Any check result other than these two leaves the Run button as it was.
  if (check == FileCheck::Fits) view_.SetEnabled(Control::UpdateBtn, true);
  if (check == FileCheck::DoesNotFit) {
    host_.messages.Show(kFileMismatchText, kMessageCaption, MessageIcon::None);
    view_.SetEnabled(Control::UpdateBtn, false);
  }
}

void FwToolWorkflow::ShowDetails(const DeviceDetails& details) {
  // Cleared first, so fields the chosen panel does not fill stay empty rather than showing the
  // previous device.
  view_.SetText(Control::StatusEdit, "");
  view_.SetText(Control::SFlashTypeLable, "");
  view_.SetText(Control::FwVerLableEdit, "");
  view_.SetText(Control::ChipLabelEdit, details.chipName);
  switch (details.panel) {
    case DetailsPanel::SerialFlash:
      view_.SetVisible(Control::SFlashTypeLable, true);
      for (const Control c : {Control::FlashTypeList, Control::FlashTypeLabel, Control::A1ChipCheck}) {
        view_.SetVisible(c, false);
      }
      if (details.showNvram) view_.SetVisible(Control::NVRAMCheck, true);
      view_.SetText(Control::SFlashTypeLable, details.flashText);
      break;
    case DetailsPanel::A1Chip:
      view_.SetVisible(Control::SFlashTypeLable, false);
      view_.SetVisible(Control::A1ChipCheck, true);
      view_.SetEnabled(Control::A1ChipCheck, true);
      break;
    case DetailsPanel::NotSupported:
      for (const Control c : {Control::SFlashTypeLable, Control::FlashTypeList, Control::FlashTypeLabel,
                              Control::A1ChipCheck}) {
        view_.SetVisible(c, false);
      }
      break;
  }
  view_.SetText(Control::StatusEdit, details.statusText);
  view_.SetText(Control::FwVerLableEdit, details.versionText);
}

// ---- Developer panel toggle ---------------------------------------------------

void FwToolWorkflow::RdCheckBoxClick() {
  // Showing the panel grows the window and does no details refresh.
  if (view_.IsChecked(Control::RdCheckBox)) {
    view_.SetVisible(Control::RdPanel, true);
    view_.ChangeWindowHeight(kDeveloperPanelHeight);
    return;
  }
  HidePanel();
  UpdateBtnCheck();
}

void FwToolWorkflow::HidePanel() {
  view_.SetVisible(Control::RdPanel, false);
  // Shrinks by the same amount RdCheckBoxClick grows it, so each HidePanel should follow a shown
  // panel or the designed height.
  view_.ChangeWindowHeight(-kDeveloperPanelHeight);
  view_.SetVisible(Control::FwSizeCheck, false);
  view_.SetVisible(Control::FwSizeLable, false);
  view_.SetEnabled(Control::FwFilenameEdit, true);
  // The run button stays off until a later check turns it on.
  view_.SetEnabled(Control::UpdateBtn, false);
}

// ---- Update run ---------------------------------------------------------------

// A rescan asked for while the run wrote runs before the outcome is shown,
// so the outcome stays on screen; a close asked for meanwhile ends it all.
void FwToolWorkflow::EraseButtonClick() {
  // A second YES during a run is ignored.
  if (busy_) return;
  UpdateOutcome outcome;
  {
    BusyScope scope(*this);
    StartRunDisplay();
    outcome = GuardedUpdate();
  }
  // A stop signal held during the run closes the window first, with exit code 0 or 1 from the
  // result. A deferred close comes next; the outcome is shown only when neither happened.
  if (CloseForHeldStop(outcome.result)) return;
  if (RunDeferred()) return;
  ShowRunOutcome(outcome);
  view_.SetEnabled(Control::EraseButton, true);
}

void FwToolWorkflow::StartRunDisplay() {
  view_.SetEnabled(Control::EraseButton, false);
  view_.SetVisible(Control::devLable, false);
  view_.SetVisible(Control::FwUpdatBar, true);
  view_.SetProgressPosition(0);
  StepProgress(kRunStartProgress);
  view_.SetText(Control::StatusEdit, "");
  // Erase-only is cleared for every update run.
  state_.EraseOnlyFlag = 0;
}

UpdateOutcome FwToolWorkflow::Update() {
  const int selected = view_.SelectedDeviceListItem();
  if (selected < 0 || static_cast<std::size_t>(selected) >= state_.DeviceTable.size()) {
    UpdateOutcome none;
    // Only the failure is set; the outcome carries no path.
    none.failure = UpdateFailure::NoDevice;
    return none;
  }
  const std::string path = state_.DeviceTable[static_cast<std::size_t>(selected)].Path;
  return RunUpdate(context_, state_.Settings, path, state_.CurrentChipId);
}

// The run holds stop requests from YES to its end. Before its first
// changing command it checks that the bridge is still the one scanned and
// that its disk is free, saves the former flash, and keeps a record naming
// that backup while it may change the bridge; its end goes into the history.
UpdateOutcome FwToolWorkflow::GuardedUpdate() {
  // Stop requests stay held for the whole run, PreparedUpdate included, and are released when held
  // goes out of scope.
  const HeldInterruptions held(safety_.interruptions ? *safety_.interruptions : noInterruptions_);
  const int selected = view_.SelectedDeviceListItem();
  const bool chosen = selected >= 0 && static_cast<std::size_t>(selected) < state_.DeviceTable.size();
  // An archive says which devices it is for: any other is refused before anything is sent to change it.
  if (chosen && imageFile_ != nullptr && imageFile_->archive) {
    const std::string& path = state_.DeviceTable[static_cast<std::size_t>(selected)].Path;
    if (const auto refusal = ImageRefusal(context_, imageFile_, path, ChipFamilyOf(state_.CurrentChipId))) {
      host_.messages.Show(*refusal, kErrorCaption, MessageIcon::Error);
      return UpdateOutcome{.path = path};
    }
  }
  const bool guarded = safety_.stateDirectory.has_value() || safety_.blockDevices != nullptr;
  // With neither a state directory nor block-device claims, the run goes straight to Update.
  // Without a valid selection it does too, and Update reports NoDevice.
  if (!guarded || !chosen) return Update();
  return PreparedUpdate(state_.DeviceTable[static_cast<std::size_t>(selected)].Path);
}

UpdateOutcome FwToolWorkflow::PreparedUpdate(const std::string& path) {
  const auto scanned = scannedBridges_.find(path);
  // Prefers the identity remembered at scan time, so a bridge swapped since the scan shows up in
  // IdentityChange below.
  const BackupSubject device{.path = path,
                             .bridge = scanned != scannedBridges_.end() ? scanned->second : discovery_.IdentityOf(path),
                             .chipId = state_.CurrentChipId,
                             .chipName = std::string(ChipName(ChipFamilyOf(state_.CurrentChipId))),
                             .firmware = view_.Text(Control::FwVerLableEdit)};
  // Each check refuses in a box and returns before the next, in this order: identity, disk,
  // backup, write.
  if (const auto changed = IdentityChange(context_, discovery_, device)) {
    Refuse("Cannot update " + path + ": " + *changed + ".");
    return UpdateOutcome{.path = path};
  }
  if (!DiskFree(path)) return UpdateOutcome{.path = path};
  const auto backup = SaveFormerFlash(device);
  if (!backup) return UpdateOutcome{.path = path};
  UpdateOutcome outcome;
  try {
    // The record lives for as long as Update runs. A RecordError raised while it is kept is told,
    // and no history entry is added.
    const FlashWriteUnderWay underWay(WriteSafety(), device, *backup);
    outcome = Update();
  } catch (const RecordError& error) {
    Refuse(std::string("Cannot keep the record of this update: ") + error.what() + ".");
    return UpdateOutcome{.path = path};
  }
  AddRunToHistory(device, *backup, outcome);
  return outcome;
}

bool FwToolWorkflow::DiskFree(const std::string& path) {
  const auto inUse = DiskInUse(WriteSafety(), path);
  if (!inUse) return true;
  Refuse(DiskInUseText(path, *inUse));
  return false;
}

std::optional<std::string> FwToolWorkflow::SaveFormerFlash(const BackupSubject& device) {
  const auto flash = ReadWholeFlash(context_, state_.Settings, device.path, device.chipId);
  if (!flash) {
    Refuse("Cannot read the flash of " + device.path + " for the backup.");
    return std::nullopt;
  }
  try {
    const std::string file = SaveBackup(WriteSafety(), device, *flash).string();
    host_.debug.Write("the former flash of " + device.path + " is saved in " + file);
    return file;
  } catch (const FileError& error) {
    Refuse(std::string("Cannot save the former flash of ") + device.path + ": " + error.what() + ".");
  }
  return std::nullopt;
}

void FwToolWorkflow::AddRunToHistory(const BackupSubject& device, const std::string& backup,
                                     const UpdateOutcome& outcome) {
  // The outcome reads updated on success, failed if the flash changed, otherwise refused.
  // powerCycle is set only for a success that sent no reset.
  JobRecord record{.command = "update",
                   .deviceId = DeviceId(device.bridge),
                   .path = device.path,
                   .chip = device.chipName,
                   .versionBefore = device.firmware,
                   .outcome = outcome.result ? "updated" : outcome.work.flashChanged ? "failed" : "refused",
                   .backup = std::filesystem::absolute(backup).string(),
                   .powerCycle = outcome.result && !outcome.resetSent};
  if (!outcome.result) record.message = FailedRunText(outcome);
  // A history that cannot be written only reaches the debug output; the run's outcome stands.
  if (const auto problem = AddToHistory(WriteSafety(), record)) {
    host_.debug.Write("the history misses this update: " + *problem);
  }
}

// Mount checks are on only when block-device claims exist; programVersion is left empty.
FlashWriteSafety FwToolWorkflow::WriteSafety() const {
  return FlashWriteSafety{.interruptions = safety_.interruptions,
                          .blockDevices = safety_.blockDevices,
                          .mountRoots = safety_.mountRoots,
                          .checkMounts = safety_.blockDevices != nullptr,
                          .stateDirectory = safety_.stateDirectory,
                          .emulated = safety_.emulated,
                          .program = "qfwupdate",
                          .programVersion = {}};
}

void FwToolWorkflow::Refuse(const std::string& text) {
  std::string shown = text;
  // Puts kNothingWrittenText on its own line: "X." becomes "X.\n" followed by it. Empty text gets
  // no newline.
  if (!shown.empty() && shown.back() != '\n') shown += '\n';
  host_.messages.Show(shown + std::string(kNothingWrittenText), kErrorCaption, MessageIcon::Error);
}

bool FwToolWorkflow::CloseForHeldStop(bool succeeded) {
  // Without an interruption hold, or with no signal held, nothing happens and the caller goes on.
  if (safety_.interruptions == nullptr || safety_.interruptions->HeldSignal() == 0) return false;
  exitCode_ = succeeded ? 0 : 1;
  // Pending requests are dropped because the window is closing anyway.
  exitDeferred_ = false;
  rescanDeferred_ = false;
  view_.CloseWindow();
  return true;
}

void FwToolWorkflow::ShowRunOutcome(const UpdateOutcome& outcome) {
  view_.SetVisible(Control::FwUpdatBar, false);
  if (!outcome.result) {
    view_.SetVisible(Control::replugLable1, false);
    view_.SetVisible(Control::ExtBtn, true);
    view_.SetVisible(Control::devLable, true);
    view_.SetVisible(Control::EraseButton, false);
    view_.SetVisible(Control::ExitBtn, false);
    view_.SetTextColour(Control::devLable, TextColour::Red);
    view_.SetText(Control::devLable, kUpdateFailText);
    host_.debug.Write(FailedRunText(outcome) + "\n");
    // A missing embedded image is also explained in a box; other failures only change the label
    // and the debug text.
    if (outcome.failure == UpdateFailure::NoEmbeddedImage) {
      host_.messages.Show(NoImageRefusal(imageFile_, outcome.path, outcome.family), kErrorCaption,
                          MessageIcon::Error);
    }
    return;
  }
  view_.SetVisible(Control::replugLable1, true);
  view_.SetVisible(Control::ExtBtn, true);
  view_.SetVisible(Control::devLable, false);
  view_.SetVisible(Control::EraseButton, false);
  view_.SetVisible(Control::ExitBtn, false);
  // QRS642 bridges get the reattach text and an auto-reset box; every other family gets the
  // power-cycle text.
  if (outcome.family == kFamilyQrs642) {
    view_.SetText(Control::replugLable1, kReattachText);
    host_.messages.Show(kAutoResetText, kMessageCaption, MessageIcon::None);
  } else {
    view_.SetText(Control::replugLable1, kPowerCycleText);
  }
}

// ---- Exit, hot-plug, progress -------------------------------------------------

void FwToolWorkflow::ExitBtnClick() {
  if (RequestClose()) view_.CloseWindow();
}

bool FwToolWorkflow::RequestClose() {
  // While busy, the close is deferred and the caller must not close the window.
  if (!busy_) return true;
  exitDeferred_ = true;
  return false;
}

bool FwToolWorkflow::RunDeferred() {
  // A deferred exit wins over a rescan. The loop repeats so that a rescan asked for during the
  // replayed scan also runs. It returns true only when it closed the window, and false at once if
  // called while busy.
  while (!busy_) {
    if (exitDeferred_) {
      exitDeferred_ = false;
      rescanDeferred_ = false;
      view_.CloseWindow();
      return true;
    }
    if (!rescanDeferred_) return false;
    rescanDeferred_ = false;
    BusyScope scope(*this);
    Scan();
  }
  return false;
}

void FwToolWorkflow::WMDeviceChange(std::uint32_t code) {
  // Kill then start: each qualifying event restarts the delay, so a burst of events leads to a
  // single rescan.
  if (!StartsRescan(code)) return;
  timers_.KillTimer(kRescanTimerId);
  timers_.StartTimer(kRescanTimerId, code == kDeviceArrival ? kRescanDelayAfterArrival : kRescanDelay);
}

void FwToolWorkflow::WMTimer(int id) {
  // Any other timer id is not this workflow's.
  if (id != kRescanTimerId) return;
  timers_.KillTimer(kRescanTimerId);
  RefreshBtnClick();
}

void FwToolWorkflow::Destroy() {
  // One session spans every CmdModeLeave below.
  std::optional<LockSession> session;  // one wait at most for a bridge another program holds
  if (safety_.locking != nullptr) session.emplace(*safety_.locking);
  for (DeviceRecord& record : state_.DeviceTable) {
    if (!record.LeaveModeOnExit) continue;
    CmdModeLeave(context_.transport, record.Path);
    // Cleared so that a second Destroy sends nothing.
    record.LeaveModeOnExit = false;
  }
}

// The qualified name calls the free function of that name, not this member.
void FwToolWorkflow::StepProgress(int step) { qfw::StepProgress(view_, step); }

}  // namespace qfw
