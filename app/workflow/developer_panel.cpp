// The developer panel's handlers: its two exclusive boxes, the file
// choices, the size lists and Run, which starts the procedure of the
// selected device's family.

#include <optional>
#include <string>
#include <string_view>

#include "app/workflow/fw_tool_workflow.h"
#include "app/workflow/workflow_busy_scope.h"
#include "device/chip_family.h"
#include "device/commands.h"
#include "legacy/firmware_file_match.h"
#include "legacy/panel_procedures.h"

namespace qfw {
namespace {

constexpr std::string_view kRunDebugText = "Update Btn Press\n";

}  // namespace

void FwToolWorkflow::UsePanel(PanelView& panel, FileDialog& dialog, std::string programDirectory) {
  panel_ = &panel;
  dialog_ = &dialog;
  programDirectory_ = std::move(programDirectory);
}

// Clearing the other box raises its click, so this handler runs nested for
// it before going on.
void FwToolWorkflow::EraseOnlyCheckClick(int senderTag) {
  const std::uint8_t family = ChipFamilyOf(state_.CurrentChipId);
  if (senderTag == kEraseOnlyCheckTag) {
    if (ChipFamilyFacts(family).nvram.size != 0) view_.SetVisible(Control::NVRAMCheck, true);
    if (view_.IsChecked(Control::EraseOnlyCheck)) panel_->SetChecked(Control::BackupFWCheckBox, false);
  } else if (senderTag == kBackupFWCheckBoxTag) {
    if (view_.IsChecked(Control::BackupFWCheckBox)) panel_->SetChecked(Control::EraseOnlyCheck, false);
  }
  ShowSizeChoice(family);
  state_.EraseOnlyFlag = view_.IsChecked(Control::EraseOnlyCheck) ? 1 : 0;
  OfferRun(family);
}

// The firmware size matters to the erase-only and backup procedures of the
// families whose row says so.
void FwToolWorkflow::ShowSizeChoice(std::uint8_t family) {
  const bool offered = ChipFamilyFacts(family).panelSizeChoice &&
                       (view_.IsChecked(Control::EraseOnlyCheck) || view_.IsChecked(Control::BackupFWCheckBox));
  view_.SetEnabled(Control::FwSizeCheck, offered);
  view_.SetVisible(Control::FwSizeCheck, offered);
  view_.SetVisible(Control::FwSizeLable, offered);
}

// Erase-only needs a device; programming needs a device and a firmware file
// that fits it (a file that does not is not reported here); a backup is
// offered even without a device.
void FwToolWorkflow::OfferRun(std::uint8_t family) {
  const bool eraseOnly = view_.IsChecked(Control::EraseOnlyCheck);
  const bool device = state_.PathCount != 0 && family != kFamilyUnknown;
  const auto fileFits = [&] {
    const std::string fileName = view_.Text(Control::FwFilenameEdit);
    return !fileName.empty() && MatchFirmwareFile(fileName, state_.CurrentChipId, host_.messages);
  };
  view_.SetEnabled(Control::FwFilenameEdit, !eraseOnly);
  const bool run = (device && (eraseOnly || fileFits())) || view_.IsChecked(Control::BackupFWCheckBox);
  view_.SetEnabled(Control::UpdateBtn, run);
}

void FwToolWorkflow::LoadBtnClick() { BrowseInto(Control::FwFilenameEdit); }

void FwToolWorkflow::BackupBtnClick() { BrowseInto(Control::BackupFileEdit); }

// A firmware file set here is checked by the details refresh that its
// field's change starts; Run is offered whatever that decided.
void FwToolWorkflow::BrowseInto(Control field) {
  view_.SetText(Control::StatusEdit, "");
  if (dialog_->InitialDirectory().empty()) dialog_->SetInitialDirectory(programDirectory_);
  const std::optional<std::string> chosen = dialog_->Execute();
  if (!chosen) return;
  panel_->SetEditText(field, *chosen);
  view_.SetEnabled(Control::UpdateBtn, true);
}

// A list whose edit field names no item keeps the setting as it is.
void FwToolWorkflow::FwSizeCheckChange() {
  if (const auto size = SizeOfItem(kFirmwareSizeChoices, panel_->SelectedItem(Control::FwSizeCheck))) {
    state_.Settings.firmwareSize = *size;
  }
}

void FwToolWorkflow::FwPgSizeCheckChange() {
  if (const auto size = SizeOfItem(kPageSizeChoices, panel_->SelectedItem(Control::FwPgSizeCheck))) {
    state_.Settings.transferPageSize = *size;
  }
}

// The procedures let window events run; a rescan or a close asked for
// meanwhile waits for the procedure's end, like those during an update run.
void FwToolWorkflow::UpdateBtnClick() {
  if (busy_) return;
  view_.SetEnabled(Control::UpdateBtn, false);
  host_.debug.Write(kRunDebugText);
  const std::uint8_t family = ChipFamilyOf(state_.CurrentChipId);
  const int selected = view_.SelectedDeviceListItem();
  view_.SetText(Control::StatusEdit, "");
  if (selected >= 0 && static_cast<std::size_t>(selected) < state_.DeviceTable.size()) {
    const std::string path = state_.DeviceTable[static_cast<std::size_t>(selected)].Path;
    BusyScope scope(*this);
    const PanelChoices choices = ReadPanelChoices();
    if (choices.backupOnly || DiskFree(path)) {
      const HeldInterruptions held(safety_.interruptions ? *safety_.interruptions : noInterruptions_);
      RunPanelProcedure(context_, choices, path, family);
    }
  }
  if (CloseForHeldStop(true)) return;
  if (RunDeferred()) return;
  view_.SetEnabled(Control::UpdateBtn, true);
}

PanelChoices FwToolWorkflow::ReadPanelChoices() const {
  return PanelChoices{
      .settings = state_.Settings,
      .eraseOnly = state_.EraseOnlyFlag != 0,
      .rdVersion = view_.IsChecked(Control::RdCheckBox),
      .backupOnly = view_.IsChecked(Control::BackupFWCheckBox),
      .a1Chip = view_.IsChecked(Control::A1ChipCheck),
      .backupFileName = view_.Text(Control::BackupFileEdit),
      .amicModel = state_.AmicModel,
      .romType = panel_->SelectedItem(Control::FlashTypeList),
  };
}

}  // namespace qfw
