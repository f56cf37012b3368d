// update [--device PATH | --all]: the window's YES action from a terminal.
// Chooses the device as the window's scan does (the first listed one with an
// image to write, or PATH), or takes every listed one in turn; for each it
// saves the flash, runs the update, and for a QRS642 waits for the bridge to
// come back after its reset and looks whether it now holds the image. Every
// update that was tried goes into the history.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>

#include "app/archive_texts.h"
#include "app/backup_location.h"
#include "app/cli/bridge_return.h"
#include "app/cli/device_text.h"
#include "device/discovery_snapshot.h"
#include "app/file_io.h"
#include "app/cli/flash_backup.h"
#include "app/job_history.h"
#include "app/cli/job_support.h"
#include "app/cli/json_output.h"
#include "device/read_reuse.h"
#include "app/reattach_wait.h"
#include "app/cli/record_tables.h"
#include "app/cli/shell_word.h"
#include "app/single_path_discovery.h"
#include "app/device_details.h"
#include "app/device_report.h"
#include "app/device_scan.h"
#include "app/outcome_texts.h"
#include "app/update_image.h"
#include "app/update_record.h"
#include "app/update_run.h"
#include "app/updated_bridges.h"
#include "device/chip_identification.h"
#include "device/commands.h"
#include "flash/image_check.h"
#include "flash/image_file.h"
#include "flash/image_layout.h"
#include "flash/whole_flash.h"
#include "platform/access_advice.h"
#include "platform/lock_folder.h"

namespace qfw::cli {
namespace {

// How many lines of an archive's release notes update shows before its question.
constexpr std::size_t kReleaseNoteLines = 6;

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

std::string DescriptionOf(const ScannedDevice& device) {
  std::string text = device.description.substr(std::min(device.description.size(), kListItemPrefix.size()));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The update of one chosen device, from its identification to its outcome.
// machine: the machine as the scan saw it, for the bridges attached before
// the work. scanReuse: the reads of the scan, which this update may answer
// from memory until it asks the user or has saved the backup.
class DeviceUpdate {
 public:
  DeviceUpdate(CliEnvironment& env, const ScannedDevice& device, DeviceDiscovery& machine,
               std::optional<ReuseScope>* scanReuse = nullptr)
      : env_(env), path_(device.path), description_(DescriptionOf(device)), machine_(machine), scanReuse_(scanReuse) {
    record_.command = "update";
    record_.path = path_;
  }

  JobReport Run();
  const JobRecord& Record() const { return record_; }
  // A write reached the flash and the update did not succeed.
  bool LeftFlashChanged() const { return leftFlashChanged_; }

 private:
  using Step = std::optional<JobReport>;

  Step IdentifyAndConfirm();
  Step SaveBackup();
  void ReportUnfinishedUpdate();
  Step StartRecord(std::optional<FlashWriteUnderWay>& record);
  JobReport ReportOutcome(const UpdateOutcome& outcome);
  JobReport AwaitReattach();
  void TellHowToRecover(const UpdateOutcome& outcome);
  BackupSubject Subject() const;
  void LeaveTargetMode();
  JobReport Done(ExitCode code) const { return {code, path_}; }
  JobReport Stopped(JobReport report);
  void AddToHistory();
  void EndReuse() {
    if (scanReuse_ != nullptr) scanReuse_->reset();
  }

  const Context& Ctx() const { return env_.context; }

  CliEnvironment& env_;
  const std::string path_;
  const std::string description_;
  DeviceDiscovery& machine_;
  std::optional<ReuseScope>* scanReuse_;
  std::vector<AttachedDevice> attachedBefore_;
  DeviceDetails details_;
  std::string backupFile_;
  // What a failed update asks to put back: the backup of this run, or the
  // one of an earlier update that did not finish (this run's backup then
  // holds that update's half-written flash).
  std::string formerFlash_;
  std::optional<BridgeIdentity> bridge_;
  std::optional<UpdateRecord> unfinished_;
  JobRecord record_;
  bool leftFlashChanged_ = false;
};

JobReport DeviceUpdate::Run() {
  attachedBefore_ = AttachedNow(machine_, Ctx().host.debug);
  ReportUnfinishedUpdate();
  auto stop = IdentifyAndConfirm();
  if (!stop) stop = SaveBackup();
  EndReuse();
  if (stop) {
    LeaveTargetMode();
    return Stopped(*stop);
  }
  // From here to the end nothing stops the job half-way, and a record says
  // that it is under way until it ends.
  std::optional<FlashWriteUnderWay> record;
  if (auto refused = StartRecord(record)) {
    LeaveTargetMode();
    return Stopped(*refused);
  }
  env_.stages.BeginStage("Updating", kFlashImageSize);
  const UpdateOutcome outcome = RunUpdate(Ctx(), env_.settings, path_, details_.chipId);
  env_.stages.EndStage();
  if (!outcome.result) LeaveTargetMode();  // an updated controller resets, or is power-cycled
  const JobReport report = ReportOutcome(outcome);
  AddToHistory();
  return report;
}

// A job that ended before it tried to write.
JobReport DeviceUpdate::Stopped(JobReport report) {
  if (record_.outcome.empty()) record_.outcome = "refused";
  return report;
}

DeviceUpdate::Step DeviceUpdate::IdentifyAndConfirm() {
  details_ = ReadDeviceDetails(Ctx(), path_, std::nullopt);
  record_.chip = details_.chipName;
  record_.versionBefore = details_.versionText;
  const std::uint8_t family = ChipFamilyOf(details_.chipId);
  if (!IsUpdatedFamily(family)) {
    env_.console.out << Trimmed(kUpdateFailText) << '\n';
    const std::string reason = FailureReason({.failure = UpdateFailure::UnsupportedFamily}, nullptr);
    PrintError(env_, reason);
    record_.message = reason;
    return JobReport{ExitCode::Failure, path_, error_code::kRefused};
  }
  record_.image = FindUpdateImage(Ctx(), path_, family);
  if (const auto refusal = ImageRefusal(Ctx(), env_.imageFile, path_, family)) {
    PrintError(env_, *refusal);
    record_.message = *refusal;
    if (record_.image->source == ImageSource::Absent) record_.outcome = "no-image";
    return JobReport{ExitCode::Failure, path_, error_code::kRefused};
  }
  if (const auto release = ReleaseText(env_.imageFile)) {
    env_.console.out << *release << "\n" << ReleaseNotesHead(*env_.imageFile->archive, kReleaseNoteLines);
  }
  const std::string question = "Update the firmware of " + path_ + " (" + description_ + ", " + details_.chipName +
                               ", " + details_.versionText +
                               ")? Keep the bridge plugged in and powered until this program ends.";
  // The answer may take a while, and the bridge may be swapped meanwhile.
  if (!env_.options.yes) EndReuse();
  if (!ClearedToWrite(env_, path_, question)) {
    record_.message = "not cleared to write; nothing was written";
    return JobReport{ExitCode::Failure, path_, error_code::kRefused};
  }
  // The answer may have taken a while: the bridge must still be the one asked about.
  if (const auto changed = IdentityChange(Ctx(), env_.discovery, Subject())) {
    const std::string why = *changed + " (was it swapped?); nothing was written.";
    PrintError(env_, why);
    record_.message = why;
    return JobReport{ExitCode::Failure, path_, error_code::kRefused};
  }
  return std::nullopt;
}

DeviceUpdate::Step DeviceUpdate::SaveBackup() {
  const auto saved = SaveFormerFlash(env_, Subject());
  if (!saved) {
    record_.message = "the former flash could not be saved; nothing was written";
    return JobReport{ExitCode::Failure, path_, error_code::kRefused};
  }
  backupFile_ = saved->file.string();
  record_.backup = std::filesystem::absolute(backupFile_).string();
  return std::nullopt;
}

BackupSubject DeviceUpdate::Subject() const {
  return BackupSubject{.path = path_,
                       .bridge = bridge_,
                       .chipId = details_.chipId,
                       .chipName = details_.chipName,
                       .firmware = details_.versionText};
}

void DeviceUpdate::ReportUnfinishedUpdate() {
  bridge_ = env_.discovery.IdentityOf(path_);
  record_.deviceId = DeviceId(bridge_);
  unfinished_ = UnfinishedWrite(WriteSafetyOf(env_), {.path = path_, .bridge = bridge_});
  if (unfinished_) env_.console.err << kProgramName << ": " << path_ << ": " << InterruptedText(*unfinished_) << ".\n";
}

DeviceUpdate::Step DeviceUpdate::StartRecord(std::optional<FlashWriteUnderWay>& record) {
  formerFlash_ = unfinished_ && !unfinished_->backup.empty() ? unfinished_->backup : backupFile_;
  try {
    record.emplace(WriteSafetyOf(env_), Subject(), formerFlash_);
  } catch (const RecordError& error) {
    const std::string why = std::string("cannot keep the record of this update: ") + error.what() +
                            "; nothing was written. The former flash is saved in " + backupFile_ + ".";
    PrintError(env_, why);
    record_.message = why;
    return JobReport{ExitCode::Failure, path_, error_code::kRefused};
  }
  return std::nullopt;
}

JobReport DeviceUpdate::ReportOutcome(const UpdateOutcome& outcome) {
  std::ostream& out = env_.console.out;
  if (!outcome.result) {
    out << Trimmed(kUpdateFailText) << '\n';
    const std::string reason = FailureReason(outcome, env_.imageFile);
    PrintError(env_, reason);
    Tell(env_, FailureHints(outcome.work, path_));
    leftFlashChanged_ = outcome.work.flashChanged;
    if (outcome.failure == UpdateFailure::ProgrammingFailed) TellHowToRecover(outcome);
    record_.outcome = leftFlashChanged_ ? "failed" : "refused";
    record_.message = reason;
    return {ExitCode::Failure, path_, leftFlashChanged_ ? error_code::kFailed : error_code::kRefused};
  }
  record_.outcome = "updated";
  if (!outcome.resetSent) {
    out << kPowerCycleText << '\n';
    record_.powerCycle = true;
    return Done(ExitCode::Success);
  }
  out << kAutoResetText << '\n';
  return AwaitReattach();
}

// What brings the bridge back: nothing when nothing reached its flash; the
// former flash when restore would take it; else the update again.
void DeviceUpdate::TellHowToRecover(const UpdateOutcome& outcome) {
  if (!outcome.work.flashChanged) {
    Tell(env_, std::string(kNothingWrittenText) + "\n");
    return;
  }
  std::optional<std::string> problem;
  try {
    problem = FlashImageProblem(ReadImageFile(formerFlash_), ChipFamilyOf(details_.chipId));
  } catch (const ImageFileError& error) {
    problem = error.what();
  }
  if (!problem) {
    Tell(env_, "The former flash is saved in " + formerFlash_ + ". To put it back:\n  " + std::string(kProgramName) +
                   " restore --device " + ShellWord(path_) + " " + ShellWord(formerFlash_) + "\n");
    return;
  }
  std::string text = "The former flash (" + formerFlash_ + ") is not one restore would write back (" + *problem +
                     "). To bring the bridge back, update it again:\n  " + std::string(kProgramName) +
                     " update --device " + ShellWord(path_);
  if (env_.options.image) text += " --image " + ShellWord(*env_.options.image);
  Tell(env_, text + "\n");
}

JobReport DeviceUpdate::AwaitReattach() {
  const BridgeReturn back = AwaitBridgeReturn(env_, Ctx(), {path_, bridge_}, attachedBefore_);
  if (!back.path) {
    if (back.code == ExitCode::Failure) {
      record_.outcome = "failed";
      record_.message = "the bridge did not re-attach after its reset";
    } else if (env_.options.reattachWait.count() != 0) {
      record_.powerCycle = true;  // it did not reset by itself
    }
    return {back.code, path_};
  }
  record_.pathAfter = *back.path;
  const ReuseScope reuse(env_.reuse);  // the report only reads
  const DeviceReport report = ReportDevice(Ctx(), *back.path, InterfaceClassOf(env_.discovery, *back.path));
  record_.versionAfter = report.firmwareVersion;
  if (report.alreadyUpdated) {
    env_.console.out << Trimmed(kAlreadyUpdatedText) << '\n';
    return {ExitCode::Success, *back.path};
  }
  const std::string why = *back.path + " does not hold the new firmware image after its reset.";
  PrintError(env_, why);
  record_.outcome = "failed";
  record_.message = why;
  return {ExitCode::Failure, *back.path, error_code::kFailed};
}

void DeviceUpdate::LeaveTargetMode() { CmdModeLeave(Ctx().transport, path_); }

void DeviceUpdate::AddToHistory() {
  record_.time = UtcTimeNow();
  if (const auto problem = qfw::AddToHistory(WriteSafetyOf(env_), record_)) {
    PrintError(env_, "the history misses this update: " + *problem);
  }
}

// The scan, the choice of devices, and the outcome of the whole command.
class UpdateJob {
 public:
  explicit UpdateJob(CliEnvironment& env) : env_(env) {}

  JobReport Run();

 private:
  JobReport RunOne(const ScanResult& scan, DeviceDiscovery& machine, std::optional<ReuseScope>& reuse);
  JobReport RunAll(const ScanResult& scan);
  const ScannedDevice* ChooseDevice(const ScanResult& scan);
  JobReport NotInScan(const std::string& path);
  JobReport NothingListed(const ScanResult& scan);
  std::string NoneUpdatedText(const ScanResult& scan);
  bool HasImage(const ScannedDevice& device) const;
  JobRecord SkippedRecord(const ScannedDevice& device, std::string_view outcome) const;
  std::vector<JobRecord> UnreachedRecords(const ScanResult& scan);
  void LeaveMode(const ScanResult& scan, const std::vector<std::string>& except);
  void WriteResult(const std::vector<JobRecord>& records, ExitCode code);

  const Context& Ctx() const { return env_.context; }

  CliEnvironment& env_;
};

JobReport UpdateJob::Run() {
  // From the scan to the backup of a single update the device is read, not
  // written, and the reads follow each other unless the user is asked
  // first: what the scan read (the whole flash among it) is not read again.
  std::optional<ReuseScope> reuse(std::in_place, env_.reuse);
  // The machine as it is at the start, looked at once for the scan and the
  // bridges attached before the work.
  DiscoverySnapshot machine(env_.discovery);
  std::optional<SinglePathDiscovery> onlyTheDevice;
  if (env_.options.device) onlyTheDevice.emplace(machine, LowerCasePath(*env_.options.device));
  const ScanResult scan =
      ScanDevices(Ctx(), onlyTheDevice ? static_cast<DeviceDiscovery&>(*onlyTheDevice) : machine, kEveryCandidate);
  if (!env_.options.all) return RunOne(scan, machine, reuse);
  // One bridge after another: each looks at the machine and its bridge anew.
  reuse.reset();
  return RunAll(scan);
}

JobReport UpdateJob::RunOne(const ScanResult& scan, DeviceDiscovery& machine, std::optional<ReuseScope>& reuse) {
  const ScannedDevice* device = ChooseDevice(scan);
  if (device == nullptr) {
    LeaveMode(scan, {});
    if (env_.options.device) {
      const std::string wanted = LowerCasePath(*env_.options.device);
      const auto scanned = std::ranges::find(scan.devices, wanted, &ScannedDevice::path);
      if (scanned == scan.devices.end()) return NotInScan(wanted);
      env_.console.out << Trimmed(kAlreadyUpdatedText) << '\n';
      WriteResult({SkippedRecord(*scanned, "already-updated")}, ExitCode::NothingToDo);
      return {ExitCode::NothingToDo, wanted};
    }
    return NothingListed(scan);
  }
  // The other bridges of the scan are done with, and free for other
  // programs again.
  LeaveMode(scan, {device->path});
  env_.locking.KeepOnly(device->path);
  DeviceUpdate update(env_, *device, machine, &reuse);
  const JobReport report = update.Run();
  if (report.code == ExitCode::Success) WriteResult({update.Record()}, report.code);
  return report;
}

// Each device that needs the update, one after another, each as careful
// as a single update. A failure that left a flash changed stops the rest:
// whatever made one write fail (a hub, the power, the image) may make the
// next one fail too. A stop signal held during one device's update ends
// the command once that update has finished.
JobReport UpdateJob::RunAll(const ScanResult& scan) {
  std::vector<JobRecord> records;
  std::vector<const ScannedDevice*> targets;
  for (const ScannedDevice& device : scan.devices) {
    if (!device.listed) {
      records.push_back(SkippedRecord(device, "already-updated"));
    } else if (!HasImage(device)) {
      records.push_back(SkippedRecord(device, "no-image"));
    } else {
      targets.push_back(&device);
    }
  }
  std::vector<std::string> paths;
  for (const ScannedDevice* device : targets) paths.push_back(device->path);
  LeaveMode(scan, paths);
  env_.locking.KeepOnly(paths);
  if (targets.empty()) {
    // Nothing to do, and devices without an image are none to do either;
    // no bridge at all, or bridges out of reach, are as for one update.
    if (scan.AlreadyUpdatedSeen || records.empty() || !UnreachedRecords(scan).empty()) {
      const JobReport nothing = NothingListed(scan);
      if (nothing.code != ExitCode::NothingToDo) return nothing;
    } else {
      env_.console.out << "No bridge that needs the update has an image to write (give one with --image FILE).\n";
    }
    env_.console.out << SummaryTable(records);
    WriteResult(records, ExitCode::NothingToDo);
    return {ExitCode::NothingToDo, ""};
  }
  // A node the user may not open, or a bridge another program holds, may
  // need the update too: the command cannot say all were done.
  bool failed = false;
  for (JobRecord& unreached : UnreachedRecords(scan)) {
    PrintError(env_, unreached.message);
    records.push_back(std::move(unreached));
    failed = true;
  }
  bool stopped = false;
  for (const ScannedDevice* device : targets) {
    if (stopped) {
      // Bridges left out: the run did not do what it was asked to.
      records.push_back(SkippedRecord(*device, "not-attempted"));
      CmdModeLeave(Ctx().transport, device->path);
      failed = true;
      continue;
    }
    env_.console.out << "== " << device->path << " (" << DescriptionOf(*device) << ")\n";
    DeviceUpdate update(env_, *device, env_.discovery);
    const JobReport report = update.Run();
    records.push_back(update.Record());
    failed = failed || report.code != ExitCode::Success;
    stopped = update.LeftFlashChanged() || env_.interruptions.HeldSignal() != 0;
  }
  const ExitCode code = failed ? ExitCode::Failure : ExitCode::Success;
  // In the order of discovery.
  const auto position = [&](const JobRecord& record) {
    return std::ranges::find_if(scan.candidates, [&](const std::string& c) { return LowerCasePath(c) == record.path; }) -
           scan.candidates.begin();
  };
  std::ranges::stable_sort(records, {}, position);
  env_.console.out << SummaryTable(records);
  WriteResult(records, code);
  return {code, ""};
}

// The first listed device with an image to write; without such, the first
// listed one (its update is refused and says why). With --device, that
// device when it is listed.
const ScannedDevice* UpdateJob::ChooseDevice(const ScanResult& scan) {
  if (env_.options.device) {
    const std::string wanted = LowerCasePath(*env_.options.device);
    const auto it = std::ranges::find(scan.devices, wanted, &ScannedDevice::path);
    return it != scan.devices.end() && it->listed ? &*it : nullptr;
  }
  const ScannedDevice* first = nullptr;
  for (const ScannedDevice& device : scan.devices) {
    if (!device.listed) continue;
    if (HasImage(device)) return &device;
    if (first == nullptr) first = &device;
  }
  return first;
}

bool UpdateJob::HasImage(const ScannedDevice& device) const {
  const std::uint8_t family = ChipFamilyOf(IdentifyChip(Ctx(), device.path));
  return !ImageRefusal(Ctx(), env_.imageFile, device.path, family);
}

JobRecord UpdateJob::SkippedRecord(const ScannedDevice& device, std::string_view outcome) const {
  return JobRecord{.command = "update",
                   .deviceId = DeviceId(env_.discovery.IdentityOf(device.path)),
                   .path = device.path,
                   .outcome = std::string(outcome)};
}

// The candidates that were not looked at: no permission, or in use.
std::vector<JobRecord> UpdateJob::UnreachedRecords(const ScanResult& scan) {
  std::vector<JobRecord> records;
  const auto unreached = [&](const std::string& path, std::string why) {
    records.push_back(JobRecord{.command = "update",
                                .deviceId = DeviceId(env_.discovery.IdentityOf(path)),
                                .path = LowerCasePath(path),
                                .outcome = "refused",
                                .message = std::move(why)});
  };
  for (const std::string& path : scan.deniedPaths) unreached(path, AccessDeniedAdvice(path));
  for (const std::string& path : scan.candidates) {
    if (env_.locking.RefusalFor(path)) unreached(path, InUseText(env_, path));
  }
  return records;
}

// PATH is not a supported controller that the scan found: gone, out of
// reach, or something else.
JobReport UpdateJob::NotInScan(const std::string& path) {
  if (auto report = Unreachable(env_, path, kNothingWrittenText)) return *report;
  const std::string chip(ChipName(ChipFamilyOf(IdentifyChip(Ctx(), path))));
  PrintError(env_, path + " is not a bridge this program updates (" + chip + ")\n" + std::string(kNothingWrittenText));
  return JobReport{ExitCode::NoSuchDevice, path, error_code::kNoSuchDevice};
}

// Nodes the user may not open look like no device at all, yet may be
// bridges that need the update: then nothing is known to be done or
// missing, and the permission is the failure. So do bridges another
// program works with.
JobReport UpdateJob::NothingListed(const ScanResult& scan) {
  const bool noneUpdated = !scan.AlreadyUpdatedSeen && scan.deniedPaths.empty() && !scan.candidates.empty() &&
                           std::ranges::none_of(scan.candidates, [&](const std::string& path) {
                             return env_.locking.RefusalFor(path).has_value();
                           });
  if (noneUpdated) {
    const std::string text = NoneUpdatedText(scan);
    env_.console.out << text << '\n';
    env_.told += text;
    return {ExitCode::NoSuchDevice, "", error_code::kNoSuchDevice};
  }
  env_.console.out << Trimmed(scan.AlreadyUpdatedSeen ? kAlreadyUpdatedText : kNoDeviceText) << '\n';
  for (const std::string& path : scan.deniedPaths) PrintError(env_, AccessDeniedAdvice(path));
  bool inUse = false;
  for (const std::string& path : scan.candidates) {
    if (!env_.locking.RefusalFor(path)) continue;
    PrintError(env_, InUseText(env_, path));
    inUse = true;
  }
  if (!scan.deniedPaths.empty()) return {ExitCode::Failure, "", error_code::kAccessDenied};
  if (inUse) return {ExitCode::Failure, "", error_code::kInUse};
  if (scan.AlreadyUpdatedSeen) {
    if (!env_.options.all) WriteResult({}, ExitCode::NothingToDo);
    return {ExitCode::NothingToDo, ""};
  }
  env_.told += "no bridge this program updates was found";
  return {ExitCode::NoSuchDevice, "", error_code::kNoSuchDevice};
}

// Devices were found, and none is a bridge this program updates: which
// they are, so that the user sees why none was taken.
std::string UpdateJob::NoneUpdatedText(const ScanResult& scan) {
  const std::size_t count = scan.candidates.size();
  std::string text = std::to_string(count) + (count == 1 ? " device was" : " devices were") +
                     " found, and none is a bridge this program updates (" + UpdatedBridgeNames("or") + "):";
  for (const std::string& path : scan.candidates) {
    const std::string chip(ChipName(ChipFamilyOf(IdentifyChip(Ctx(), path))));
    text += "\n  " + LowerCasePath(path) + ": " + chip;
  }
  return text;
}

// The scan put every supported controller into its vendor mode; they go
// back to normal, all but those in except.
void UpdateJob::LeaveMode(const ScanResult& scan, const std::vector<std::string>& except) {
  for (const ScannedDevice& device : scan.devices) {
    if (std::ranges::find(except, device.path) == except.end()) CmdModeLeave(Ctx().transport, device.path);
  }
}

void UpdateJob::WriteResult(const std::vector<JobRecord>& records, ExitCode code) {
  if (env_.json == nullptr) return;
  nlohmann::json results = nlohmann::json::array();
  const std::string now = UtcTimeNow();
  for (JobRecord record : records) {
    if (record.time.empty()) record.time = now;
    results.push_back(JobRecordJson(record));
  }
  const std::string_view outcome = code == ExitCode::Success       ? "success"
                                   : code == ExitCode::NothingToDo ? "nothing-to-do"
                                                                   : "failure";
  env_.json->Result("update", {{"outcome", outcome}, {"results", results}});
}

}  // namespace

JobReport RunUpdateJob(CliEnvironment& env) { return UpdateJob(env).Run(); }

}  // namespace qfw::cli
