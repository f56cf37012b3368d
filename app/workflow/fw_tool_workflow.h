#pragma once
// The main window's logic without a toolkit: the device scan and its
// hot-plug rescans, the details of the selected device, the update run and
// its result display, and the exit. The window (Qt, or a test double)
// forwards its events to the handlers below and shows what they set
// through WindowView.
//
// Everything runs on the window's thread. An operation (scan, details
// refresh or update run) may let window events run in the middle of it
// (the legacy family-10 read, message boxes). Those events do not start a
// second operation under it: a rescan asked for meanwhile runs once the
// operation has ended (after an update run: before its outcome is shown),
// a close asked for meanwhile closes the window then, and a details refresh
// or a second YES asked for meanwhile is dropped.

#include <chrono>
#include <map>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>
#include <memory>
#include <set>
#include <string>

#include "app/device_details.h"
#include "app/device_scan.h"
#include "app/workflow/file_dialog.h"
#include "app/image_file.h"
#include "app/workflow/panel_view.h"
#include "app/workflow/step_progress.h"
#include "app/workflow/timer_service.h"
#include "app/flash_write.h"
#include "app/update_run.h"
#include "app/workflow/window_state.h"
#include "app/workflow/window_view.h"
#include "device/context.h"
#include "device/discovery.h"
#include "device/interruption_hold.h"
#include "device/locking_pass_through.h"
#include "legacy/panel_choices.h"

namespace qfw {

inline constexpr int kRescanTimerId = 101;
inline constexpr std::chrono::milliseconds kRescanDelayAfterArrival{1200};
inline constexpr std::chrono::milliseconds kRescanDelay{200};
// The tags by which EraseOnlyCheckClick tells its two boxes apart.
inline constexpr int kEraseOnlyCheckTag = 0;
inline constexpr int kBackupFWCheckBoxTag = 1;

// What keeps the window's work safe from the rest of the machine. Each part
// is optional (tests and hosts without them leave it out).
struct WorkflowSafety {
  // Every scan, details refresh, run and procedure is one lock session:
  // no other program's request reaches a bridge in the middle of one.
  LockingPassThrough* locking = nullptr;
  // Held from YES to the run's end, and during the panel's procedures; a
  // stop request held then closes the window once the device work is done.
  InterruptionHold* interruptions = nullptr;
  // Where the run keeps its record while it changes a bridge, and where
  // the start-up looks for records left behind; the run saves the former
  // flash into it and adds its line to the history there.
  std::optional<std::filesystem::path> stateDirectory;
  // What holds the block devices of a bridge's disk, and where the tables
  // of mounts and swap areas are: a run and the panel's procedures that
  // write refuse a bridge whose disk is in use. Nothing: not checked.
  BlockDeviceClaims* blockDevices = nullptr;
  MountRoots mountRoots{};
  bool emulated = false;  // backups and history in the state folder's "emulated"
};

class FwToolWorkflow {
 public:
  // The host's progress reporter is not used: progress and status of the
  // operations go to the view's progress bar and StatusEdit.
  FwToolWorkflow(const Context& context, DeviceDiscovery& discovery, WindowView& view, TimerService& timers);
  FwToolWorkflow(const FwToolWorkflow&) = delete;
  FwToolWorkflow& operator=(const FwToolWorkflow&) = delete;

  // Given before Construct.
  void UseSafety(WorkflowSafety safety) { safety_ = std::move(safety); }

  // The window's construction: erase-only flag, first scan, the developer
  // panel hidden (the window shrinks) and the details refreshed; then any
  // bridge whose last update never finished is reported.
  void Construct();
  // The same in two steps, so that the window can be shown in between,
  // before any bridge is asked anything: the panel hidden and no question
  // yet; then the first scan, the details refresh and the reports.
  void ConstructBeforeScan();
  void FirstScan();

  // The device scan (also the hidden Refresh button).
  void RefreshBtnClick();
  // YES: the update of the selected device.
  void EraseButtonClick();
  // The details refresh (device list, firmware file and ROM type changes).
  void UpdateBtnCheck();
  // The developer-panel toggle.
  void RdCheckBoxClick();
  // NO and EXIT: closes the window, or, during an operation, once it ends.
  void ExitBtnClick();
  // The close box: true when the window may close now; during an operation
  // false, and the window closes (CloseWindow) once the operation ends.
  bool RequestClose();

  // Device-change events (device_events.h codes) and timer expiries.
  void WMDeviceChange(std::uint32_t code);
  void WMTimer(int id);

  // The window is going away: CmdModeLeave to the devices put into their
  // vendor mode by the last scan.
  void Destroy();

  // ---- The developer panel (hidden in the window as laid out) ----

  // The panel's own events and its file dialog. Until they are given, no
  // box is changed by the program, the lists name no item (the settings
  // stay) and the dialog is always cancelled. programDirectory is the
  // running program's folder with its trailing separator.
  void UsePanel(PanelView& panel, FileDialog& dialog, std::string programDirectory);
  // Click of EraseOnlyCheck (tag 0) or BackupFWCheckBox (tag 1), also when
  // the program changed the box: keeps the two exclusive and sets the size
  // choice, EraseOnlyFlag and whether Run is offered.
  void EraseOnlyCheckClick(int senderTag);
  // Load File and Browse: the dialog's choice into FwFilenameEdit or
  // BackupFileEdit; Run is then offered.
  void LoadBtnClick();
  void BackupBtnClick();
  // The size lists' changes: FirmwareSizeSetting and TransferPageSize.
  void FwSizeCheckChange();
  void FwPgSizeCheckChange();
  // Run: the procedure of the selected device's family.
  void UpdateBtnClick();

  // The image file the user gave (--image), which the context's resources
  // hold in place of its family's; the refusal of an update without an
  // image names it. nullptr: none was given.
  void UseImageFile(const ImageFile* file) { imageFile_ = file; }

  // Advances the progress bar while it is shown.
  void StepProgress(int step);

  const WindowState& State() const { return state_; }
  WindowState& State() { return state_; }
  // True while a scan, details refresh or update run is under way.
  bool Busy() const { return busy_; }
  // The program's exit status: 1 when a held stop request closed the window
  // after a run that failed, else 0.
  int ExitCode() const { return exitCode_; }

 private:
  class BusyScope;

  void Scan();
  void ShowScanList(const ScanResult& scan);
  void ShowNoPaths();
  void ShowScanOutcome(const ScanResult& scan);
  void AdviseOnDeniedPaths(const ScanResult& scan);
  std::vector<std::string> LeaveOutWithoutImage(ScanResult& scan);
  void TellWithoutImage(const std::vector<std::string>& refusals);
  void FillDeviceTable(const ScanResult& scan);
  // The developer panel hidden and the window shrunk by its height.
  void HidePanel();
  void RefreshDetails();
  void ShowFileCheck(FileCheck check);
  void ShowDetails(const DeviceDetails& details);
  void StartRunDisplay();
  UpdateOutcome Update();
  UpdateOutcome GuardedUpdate();
  UpdateOutcome PreparedUpdate(const std::string& path);
  // The former flash of device saved as a backup; nothing after a box that
  // says why it could not be.
  std::optional<std::string> SaveFormerFlash(const BackupSubject& device);
  void AddRunToHistory(const BackupSubject& device, const std::string& backup, const UpdateOutcome& outcome);
  FlashWriteSafety WriteSafety() const;
  // A box captioned "Error" with text and "Nothing was written.".
  void Refuse(const std::string& text);
  // Whether the disk behind path is free for a write; a box says why not.
  bool DiskFree(const std::string& path);
  // A stop request held during the work just done closes the window; true then.
  bool CloseForHeldStop(bool succeeded);
  void ReportUnfinishedUpdates();
  void ReportBridgesInUse(const std::vector<std::string>& paths);
  void ShowRunOutcome(const UpdateOutcome& outcome);
  // Runs what was asked for while an operation was under way; true when
  // that closed the window.
  bool RunDeferred();
  void ShowSizeChoice(std::uint8_t family);
  void OfferRun(std::uint8_t family);
  void BrowseInto(Control field);
  PanelChoices ReadPanelChoices() const;

  WindowView& view_;
  TimerService& timers_;
  DeviceDiscovery& discovery_;
  ViewProgressReporter progress_;
  Host host_;
  Context context_;
  WindowState state_;

  std::unique_ptr<PanelView> designPanel_;
  std::unique_ptr<FileDialog> cancelledDialog_;
  PanelView* panel_;
  FileDialog* dialog_;
  std::string programDirectory_;
  const ImageFile* imageFile_ = nullptr;

  WorkflowSafety safety_;
  NoInterruptions noInterruptions_;
  int exitCode_ = 0;
  // Who sat at each path of the device table at the last scan.
  std::map<std::string, std::optional<BridgeIdentity>> scannedBridges_;
  std::set<std::string> reportedInUse_;  // "path holder", told once each
  // Paths whose access advice was shown: once per path and program run.
  std::set<std::string> advisedPaths_;
  std::set<std::string> toldWithoutImage_;
  bool firstScanPending_ = false;  // between ConstructBeforeScan and FirstScan  // the refusals told for bridges without an image

  bool busy_ = false;
  bool rescanDeferred_ = false;
  bool exitDeferred_ = false;
};

}  // namespace qfw
