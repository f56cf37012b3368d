// update [--device PATH]: the window's YES action from a terminal. Chooses
// the device as the window's scan does (the first listed one, or PATH),
// saves its flash, runs the update, and for a QRS642 waits for the bridge
// to come back after its reset and looks whether it now holds the image.

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>

#include "app/cli/backup_location.h"
#include "app/cli/bridge_return.h"
#include "app/cli/discovery_snapshot.h"
#include "app/cli/file_io.h"
#include "app/cli/flash_backup.h"
#include "app/cli/job_support.h"
#include "app/cli/read_reuse.h"
#include "app/outcome_texts.h"
#include "app/cli/reattach_wait.h"
#include "app/cli/single_path_discovery.h"
#include "app/cli/whole_flash.h"
#include "app/device_details.h"
#include "app/device_report.h"
#include "app/device_scan.h"
#include "app/update_record.h"
#include "app/update_image.h"
#include "app/update_run.h"
#include "device/chip_identification.h"
#include "device/commands.h"
#include "flash/image_check.h"
#include "flash/image_file.h"
#include "flash/image_layout.h"
#include "platform/access_advice.h"
#include "platform/lock_folder.h"

namespace qfw::cli {
namespace {


std::string FailureReason(const UpdateOutcome& outcome, const ImageFile* imageFile) {
  switch (outcome.failure) {
    case UpdateFailure::UnsupportedFamily:
      return "the controller was not identified as a QRS641 or QRS642; nothing was written.";
    case UpdateFailure::DeviceChanged:
      return "the device at the path is no longer the one identified before (was it swapped?); nothing was "
             "written.";
    case UpdateFailure::NoEmbeddedImage:
      return NoImageRefusal(imageFile, outcome.path, outcome.family);
    case UpdateFailure::ConfigBlockUnreadable:
      return "the device's configuration block could not be read; nothing was written.";
    case UpdateFailure::ProgrammingFailed:
      return "the firmware image could not be written and verified.";
    case UpdateFailure::NoDevice:
    case UpdateFailure::None:
      break;
  }
  return "no device was selected; nothing was written.";
}

class UpdateJob {
 public:
  explicit UpdateJob(CliEnvironment& env) : env_(env) {}

  JobReport Run();

 private:
  using Step = std::optional<JobReport>;

  Step ChooseDevice(const ScanResult& scan);
  Step NotInScan(const std::string& path);
  Step NothingListed(const ScanResult& scan);
  Step IdentifyAndConfirm();
  Step SaveBackup();
  void ReportUnfinishedUpdate();
  Step StartRecord(std::optional<RecordedUpdate>& record);
  JobReport ReportOutcome(const UpdateOutcome& outcome);
  JobReport AwaitReattach();
  void TellHowToRecover();
  BackupSubject Subject() const;
  void LeaveMode(const ScanResult& scan, const std::string& except);
  void LeaveTargetMode();
  JobReport Done(ExitCode code) const { return {code, path_}; }

  const Context& Ctx() const { return env_.context; }

  CliEnvironment& env_;
  std::vector<AttachedDevice> attachedBefore_;
  std::string path_;
  std::string description_;
  DeviceDetails details_;
  std::string backupFile_;
  // What a failed update asks to put back: the backup of this run, or the
  // one of an earlier update that did not finish (this run's backup then
  // holds that update's half-written flash).
  std::string formerFlash_;
  std::optional<BridgeIdentity> bridge_;
  std::optional<UpdateRecord> unfinished_;
  std::optional<ReuseScope> reuse_;
};

JobReport UpdateJob::Run() {
  // From the scan to the backup the device is read, not written, and the
  // reads follow each other unless the user is asked first: what the scan
  // read (the whole flash among it) is not read again.
  reuse_.emplace(env_.reuse);
  // The machine as it is at the start, looked at once for both.
  DiscoverySnapshot machine(env_.discovery);
  attachedBefore_ = AttachedNow(machine, Ctx().host.debug);
  std::optional<SinglePathDiscovery> onlyTheDevice;
  if (env_.options.device) onlyTheDevice.emplace(machine, LowerCasePath(*env_.options.device));
  const ScanResult scan = ScanDevices(
      Ctx(), onlyTheDevice ? static_cast<DeviceDiscovery&>(*onlyTheDevice) : machine, kEveryCandidate);
  if (auto stop = ChooseDevice(scan)) {
    LeaveMode(scan, "");
    return *stop;
  }
  // The other bridges of the scan are done with, and free for other
  // programs again.
  LeaveMode(scan, path_);
  env_.locking.KeepOnly(path_);
  ReportUnfinishedUpdate();
  auto stop = IdentifyAndConfirm();
  if (!stop) stop = SaveBackup();
  reuse_.reset();
  if (stop) {
    LeaveTargetMode();
    return *stop;
  }
  // From here to the end nothing stops the job half-way, and a record says
  // that it is under way until it ends.
  const HeldInterruptions held(env_.interruptions);
  std::optional<RecordedUpdate> record;
  if (auto refused = StartRecord(record)) {
    LeaveTargetMode();
    return *refused;
  }
  env_.stages.BeginStage("Updating", kFlashImageSize);
  const UpdateOutcome outcome = RunUpdate(Ctx(), env_.settings, path_, details_.chipId);
  env_.stages.EndStage();
  if (!outcome.result) LeaveTargetMode();  // an updated controller resets, or is power-cycled
  return ReportOutcome(outcome);
}

UpdateJob::Step UpdateJob::ChooseDevice(const ScanResult& scan) {
  const auto chosen = [&](const ScannedDevice& device) {
    path_ = device.path;
    description_ = device.description.substr(std::min(device.description.size(), kListItemPrefix.size()));
    description_.erase(description_.find_last_not_of(' ') + 1);
  };
  if (!env_.options.device) {
    for (const ScannedDevice& device : scan.devices) {
      if (!device.listed) continue;
      chosen(device);
      return std::nullopt;
    }
    return NothingListed(scan);
  }
  const std::string wanted = LowerCasePath(*env_.options.device);
  for (const ScannedDevice& device : scan.devices) {
    if (device.path != wanted) continue;
    chosen(device);
    if (device.listed) return std::nullopt;
    env_.console.out << Trimmed(kAlreadyUpdatedText) << '\n';
    return Done(ExitCode::NothingToDo);
  }
  return NotInScan(wanted);
}

// PATH is not a supported controller that the scan found: gone, out of
// reach, or something else.
UpdateJob::Step UpdateJob::NotInScan(const std::string& path) {
  path_ = path;
  if (auto report = Unreachable(env_, path)) return report;
  const std::string chip(ChipName(ChipFamilyOf(IdentifyChip(Ctx(), path))));
  PrintError(env_, path + " is not a bridge this program updates (" + chip + ")");
  return Done(ExitCode::NoSuchDevice);
}

// Nodes the user may not open look like no device at all, yet may be
// bridges that need the update: then nothing is known to be done or
// missing, and the permission is the failure.
UpdateJob::Step UpdateJob::NothingListed(const ScanResult& scan) {
  env_.console.out << Trimmed(scan.AlreadyUpdatedSeen ? kAlreadyUpdatedText : kNoDeviceText) << '\n';
  // So do bridges another program works with.
  for (const std::string& path : scan.deniedPaths) PrintError(env_, AccessDeniedAdvice(path));
  bool inUse = false;
  for (const std::string& path : scan.candidates) {
    if (!env_.locking.RefusalFor(path)) continue;
    PrintError(env_, InUseText(env_, path));
    inUse = true;
  }
  if (!scan.deniedPaths.empty() || inUse) return Done(ExitCode::Failure);
  return Done(scan.AlreadyUpdatedSeen ? ExitCode::NothingToDo : ExitCode::NoSuchDevice);
}

UpdateJob::Step UpdateJob::IdentifyAndConfirm() {
  details_ = ReadDeviceDetails(Ctx(), path_, std::nullopt);
  const std::uint8_t family = ChipFamilyOf(details_.chipId);
  if (family != kFamilyQrs642 && family != kFamilyQrs641) {
    env_.console.out << Trimmed(kUpdateFailText) << '\n';
    PrintError(env_, FailureReason({.failure = UpdateFailure::UnsupportedFamily}, nullptr));
    return Done(ExitCode::Failure);
  }
  if (const auto refusal = ImageRefusal(Ctx(), env_.imageFile, path_, family)) {
    PrintError(env_, *refusal);
    return Done(ExitCode::Failure);
  }
  const std::string question = "Update the firmware of " + path_ + " (" + description_ + ", " + details_.chipName +
                               ", " + details_.versionText +
                               ")? Keep the bridge plugged in and powered until this program ends.";
  // The answer may take a while, and the bridge may be swapped meanwhile.
  if (!env_.options.yes) reuse_.reset();
  if (!ClearedToWrite(env_, path_, question)) return Done(ExitCode::Failure);
  return std::nullopt;
}

UpdateJob::Step UpdateJob::SaveBackup() {
  const auto saved = SaveFormerFlash(env_, Subject());
  if (!saved) return Done(ExitCode::Failure);
  backupFile_ = saved->file.string();
  return std::nullopt;
}

BackupSubject UpdateJob::Subject() const {
  return BackupSubject{.path = path_,
                       .bridge = bridge_,
                       .chipId = details_.chipId,
                       .chipName = details_.chipName,
                       .firmware = details_.versionText};
}

void UpdateJob::ReportUnfinishedUpdate() {
  bridge_ = env_.discovery.IdentityOf(path_);
  if (!env_.stateDirectory) return;
  unfinished_ = UpdateRecords(*env_.stateDirectory).Find(bridge_, path_);
  if (unfinished_) env_.console.err << kProgramName << ": " << path_ << ": " << InterruptedText(*unfinished_) << ".\n";
}

UpdateJob::Step UpdateJob::StartRecord(std::optional<RecordedUpdate>& record) {
  formerFlash_ = unfinished_ && !unfinished_->backup.empty() ? unfinished_->backup : backupFile_;
  const UpdateRecord entry{.bridge = bridge_.value_or(BridgeIdentity{}),
                           .chip = details_.chipName,
                           .firmware = details_.versionText,
                           .backup = formerFlash_.empty() ? "" : std::filesystem::absolute(formerFlash_).string(),
                           .started = RecordTimeNow(),
                           .program = ThisProcessAsHolder(std::string(kProgramName))};
  try {
    if (!env_.stateDirectory) throw RecordError("no state folder (set XDG_STATE_HOME or HOME)");
    record.emplace(UpdateRecords(*env_.stateDirectory), entry, path_);
  } catch (const RecordError& error) {
    PrintError(env_, std::string("cannot keep the record of this update: ") + error.what() +
                         "; nothing was written. The former flash is saved in " + backupFile_ + ".");
    return Done(ExitCode::Failure);
  }
  return std::nullopt;
}

JobReport UpdateJob::ReportOutcome(const UpdateOutcome& outcome) {
  std::ostream& out = env_.console.out;
  if (!outcome.result) {
    out << Trimmed(kUpdateFailText) << '\n';
    PrintError(env_, FailureReason(outcome, env_.imageFile));
    env_.console.err << FailureHints(env_.stages, path_);
    if (outcome.failure == UpdateFailure::ProgrammingFailed) TellHowToRecover();
    return Done(ExitCode::Failure);
  }
  if (!outcome.resetSent) {
    out << kPowerCycleText << '\n';
    return Done(ExitCode::Success);
  }
  out << kAutoResetText << '\n';
  return AwaitReattach();
}

// What brings the bridge back: nothing when nothing reached its flash; the
// former flash when restore would take it; else the update again.
void UpdateJob::TellHowToRecover() {
  std::ostream& err = env_.console.err;
  if (!env_.stages.FlashTouched()) {
    err << "Nothing was written.\n";
    return;
  }
  std::optional<std::string> problem;
  try {
    problem = FlashImageProblem(ReadImageFile(formerFlash_), ChipFamilyOf(details_.chipId));
  } catch (const ImageFileError& error) {
    problem = error.what();
  }
  if (!problem) {
    err << "The former flash is saved in " << formerFlash_ << ". To put it back:\n  " << kProgramName
        << " restore --device " << path_ << " " << formerFlash_ << "\n";
    return;
  }
  err << "The former flash (" << formerFlash_ << ") is not one restore would write back (" << *problem
      << "). To bring the bridge back, update it again:\n  " << kProgramName << " update --device " << path_;
  if (env_.options.image) err << " --image " << *env_.options.image;
  err << "\n";
}

JobReport UpdateJob::AwaitReattach() {
  const BridgeReturn back = AwaitBridgeReturn(env_, Ctx(), {path_, bridge_}, attachedBefore_);
  if (!back.path) return Done(back.code);
  const ReuseScope reuse(env_.reuse);  // the report only reads
  const DeviceReport report = ReportDevice(Ctx(), *back.path, InterfaceClassOf(env_.discovery, *back.path));
  if (report.alreadyUpdated) {
    env_.console.out << Trimmed(kAlreadyUpdatedText) << '\n';
    return {ExitCode::Success, *back.path};
  }
  PrintError(env_, *back.path + " does not hold the new firmware image after its reset.");
  return {ExitCode::Failure, *back.path};
}

// The scan put every supported controller into its vendor mode; they go
// back to normal (all but except), and so does the target unless it was
// updated (it resets, or is power-cycled).
void UpdateJob::LeaveMode(const ScanResult& scan, const std::string& except) {
  for (const ScannedDevice& device : scan.devices) {
    if (device.path != except) CmdModeLeave(Ctx().transport, device.path);
  }
}

void UpdateJob::LeaveTargetMode() { CmdModeLeave(Ctx().transport, path_); }

}  // namespace

JobReport RunUpdateJob(CliEnvironment& env) { return UpdateJob(env).Run(); }

}  // namespace qfw::cli
