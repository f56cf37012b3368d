// restore --device PATH FILE: a saved flash back into the device, as
// carefully as an update: the file must be a plausible flash of that device
// and, where its record says whose it is, that device's own unchanged
// backup; the device's current flash is saved first; its own configuration
// block is kept (unless --whole); the flash is written, read back, and a
// QRS642 is reset and waited for.

#include <filesystem>
#include <optional>
#include <ostream>

#include "app/cli/bridge_return.h"
#include "app/cli/device_text.h"
#include "app/file_io.h"
#include "app/cli/flash_backup.h"
#include "app/job_history.h"
#include "app/cli/job_support.h"
#include "app/cli/json_output.h"
#include "app/cli/shell_word.h"
#include "device/read_reuse.h"
#include "app/reattach_wait.h"
#include "app/device_details.h"
#include "app/device_scan.h"
#include "app/outcome_texts.h"
#include "app/update_record.h"
#include "device/chip_identification.h"
#include "device/commands.h"
#include "flash/embedded_image.h"
#include "flash/image_check.h"
#include "flash/image_file.h"
#include "flash/image_layout.h"
#include "flash/whole_flash.h"
#include "platform/lock_folder.h"

namespace qfw::cli {
namespace {

// Where a family keeps the device's own configuration block in its flash.
std::optional<FlashArea> ConfigAreaOf(std::uint8_t family) {
  const FlashArea area = ChipFamilyFacts(family).configBlock;
  if (area.size == 0) return std::nullopt;
  return area;
}

class RestoreJob {
 public:
  explicit RestoreJob(CliEnvironment& env)
      : env_(env), path_(LowerCasePath(*env.options.device)), file_(env.options.operands.front()) {}

  JobReport Run();

 private:
  using Step = std::optional<JobReport>;

  Step ReadFileAndRecord();
  Step IdentifyAndCheck();
  Step Confirm();
  Step StartRecord(std::optional<FlashWriteUnderWay>& record);
  void KeepDeviceConfig(std::span<const std::uint8_t> current);
  JobReport Outcome(bool written, const FlashWork& work);
  JobReport Ended(JobReport report);
  JobReport Done(ExitCode code) const { return {code, path_}; }
  JobReport Refused(const std::string& why) { return cli::Refused(env_, path_, why); }

  CliEnvironment& env_;
  const std::string path_;
  const std::string file_;
  std::vector<std::uint8_t> image_;
  std::optional<BackupRecord> fileRecord_;
  BackupSubject device_;
  std::vector<AttachedDevice> attachedBefore_;
  std::filesystem::path formerFlash_;
  std::string versionAfter_;  // what the bridge reports after its reset
  JobRecord record_;
};

JobReport RestoreJob::Run() {
  if (auto stop = ReadFileAndRecord()) return *stop;
  ReuseScope reuse(env_.reuse);  // up to the question the device is only read
  if (auto report = Unreachable(env_, path_, kNothingWrittenText)) return *report;
  attachedBefore_ = AttachedNow(env_.discovery, env_.context.host.debug);
  if (auto stop = IdentifyAndCheck()) return *stop;
  reuse.Close();
  if (auto stop = Confirm()) return *stop;
  const auto saved = SaveFormerFlash(env_, device_);
  if (!saved) return {ExitCode::Failure, path_, error_code::kRefused};
  formerFlash_ = saved->file;
  if (!env_.options.whole) KeepDeviceConfig(saved->flash);

  // From here to the end nothing stops the job half-way, and a record says
  // that it is under way until it ends.
  std::optional<FlashWriteUnderWay> record;
  if (auto stop = StartRecord(record)) return *stop;
  CmdModeEnter(env_.context.transport, path_);
  WorkStage stage(env_, "Restoring", kFlashImageSize);
  const bool written = WriteWholeFlash(env_.context, env_.settings, path_, device_.chipId, image_);
  const FlashWork& work = stage.End();
  return Ended(Outcome(written, work));
}

// The history keeps every restore that tried to write; the JSON result
// stands for one that succeeded.
JobReport RestoreJob::Ended(JobReport report) {
  record_ = JobRecord{.time = UtcTimeNow(),
                      .command = "restore",
                      .deviceId = DeviceId(device_.bridge),
                      .path = path_,
                      .chip = device_.chipName,
                      .versionBefore = device_.firmware,
                      .versionAfter = versionAfter_.empty() ? std::nullopt : std::optional(versionAfter_),
                      .file = std::filesystem::absolute(file_).string(),
                      .outcome = report.code == ExitCode::Success ? "restored" : "failed",
                      .backup = std::filesystem::absolute(formerFlash_).string(),
                      .pathAfter = report.device != path_ ? std::optional(report.device) : std::nullopt,
                      .powerCycle = !ChipFamilyFacts(ChipFamilyOf(device_.chipId)).resetsAfterUpdate};
  if (report.code != ExitCode::Success) record_.message = ToldText(env_);
  if (const auto problem = AddToHistory(WriteSafetyOf(env_), record_)) {
    PrintError(env_, "the history misses this restore: " + *problem);
  }
  if (report.code == ExitCode::Success && env_.json != nullptr) {
    env_.json->Result("restore", {{"outcome", "success"}, {"results", nlohmann::json::array({JobRecordJson(record_)})}});
  }
  return report;
}

// The file, and its record beside it when there is one.
RestoreJob::Step RestoreJob::ReadFileAndRecord() {
  try {
    image_ = ReadFileBytes(file_, kImageFileLimit);
  } catch (const FileError& error) {
    return Refused(error.what());
  }
  const auto recordFile = RecordFileOf(file_);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(recordFile, error))) return std::nullopt;
  std::vector<std::uint8_t> text;
  try {
    text = ReadFileBytes(recordFile, kImageFileLimit);
  } catch (const FileError& readError) {
    return Refused(std::string(readError.what()) + " (the record of " + file_ + ")");
  }
  fileRecord_ = ParseRecord(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  if (!fileRecord_) return Refused(recordFile.string() + " is not the record of a backup of this program.");
  return std::nullopt;
}

RestoreJob::Step RestoreJob::IdentifyAndCheck() {
  const DeviceDetails details = ReadDeviceDetails(env_.context, path_, std::nullopt);
  device_ = BackupSubject{.path = path_,
                          .bridge = env_.discovery.IdentityOf(path_),
                          .chipId = details.chipId,
                          .chipName = details.chipName,
                          .firmware = details.versionText};
  const std::uint8_t family = ChipFamilyOf(device_.chipId);
  if (const auto problem = FlashImageProblem(image_, family)) {
    return Refused(file_ + " is not a plausible flash image for " + path_ + " (" + std::string(ChipName(family)) +
                   "): " + *problem + ".");
  }
  if (fileRecord_) {
    if (const auto mismatch = BackupMismatch(*fileRecord_, image_, device_, env_.options.otherDevice)) {
      return Refused(file_ + " is not written to " + path_ + ": " + *mismatch + ".");
    }
  }
  return std::nullopt;
}

RestoreJob::Step RestoreJob::Confirm() {
  const std::string keeps =
      env_.options.whole ? "" : ", keeping the device's own configuration block";
  if (!ClearedToWrite(env_, path_,
                      "Write " + file_ + " to the flash of " + path_ + " (" + device_.chipName + keeps +
                          ")? Keep the bridge plugged in and powered until this program ends.")) {
    return JobReport{ExitCode::Failure, path_, error_code::kRefused};
  }
  // The question may have waited a long time: the bridge must still be the
  // one checked (the same chip, USB port and serial).
  if (const auto changed = IdentityChange(env_.context, env_.discovery, device_)) return Refused(*changed + ".");
  return std::nullopt;
}

// The device's own configuration block (its identity strings and settings)
// stays, when it has one; a device without (a wiped one) takes the file's.
void RestoreJob::KeepDeviceConfig(std::span<const std::uint8_t> current) {
  const auto area = ConfigAreaOf(ChipFamilyOf(device_.chipId));
  if (!area || current.size() < area->offset + area->size || image_.size() < area->offset + area->size) return;
  const auto block = current.subspan(area->offset, area->size);
  if (!HasConfigSignature(block)) return;
  std::ranges::copy(block, image_.begin() + area->offset);
}

RestoreJob::Step RestoreJob::StartRecord(std::optional<FlashWriteUnderWay>& record) {
  try {
    record.emplace(WriteSafetyOf(env_), device_, formerFlash_.string());
  } catch (const RecordError& error) {
    return Refused(std::string("cannot keep the record of this restore: ") + error.what() + ".");
  }
  return std::nullopt;
}

// As an update ends: a QRS642 resets and is waited for, a QRS641 is to be
// power-cycled; a failure says what brings the bridge back.
JobReport RestoreJob::Outcome(bool written, const FlashWork& work) {
  std::ostream& out = env_.console.out;
  if (!written) {
    CmdModeLeave(env_.context.transport, path_);
    out << Trimmed(kUpdateFailText) << '\n';
    PrintError(env_, "the flash of " + path_ + " could not be written and verified.");
    Tell(env_, FailureHints(work, path_));
    if (!work.flashChanged) {
      Tell(env_, std::string(kNothingWrittenText) + "\n");
      return {ExitCode::Failure, path_, error_code::kRefused};
    }
    Tell(env_, "The flash it held before is saved in " + formerFlash_.string() + ". To put it back:\n  " +
                   std::string(kProgramName) + " restore --device " + ShellWord(path_) + " " + ShellWord(formerFlash_.string()) +
                   "\n");
    return {ExitCode::Failure, path_, error_code::kFailed};
  }
  out << "Restored " << file_ << " to the flash of " << path_ << " and verified it.\n";
  if (!ChipFamilyFacts(ChipFamilyOf(device_.chipId)).resetsAfterUpdate) {
    out << kPowerCycleText << '\n';
    return Done(ExitCode::Success);
  }
  CmdDeviceReset(env_.context.transport, path_);
  out << kAutoResetText << '\n';
  const BridgeReturn back = AwaitBridgeReturn(env_, env_.context, {path_, device_.bridge}, attachedBefore_);
  if (back.path) {
    // The verdict, as an update ends with one: what the bridge runs now.
    const ReuseScope reuse(env_.reuse);  // only reads
    versionAfter_ = ReadDeviceDetails(env_.context, *back.path, std::nullopt).versionText;
    out << "The restore is done: " << *back.path << " reports "
        << (versionAfter_.empty() ? std::string("no firmware version") : versionAfter_) << ".\n";
  }
  return {back.code, back.path.value_or(path_)};
}

}  // namespace

JobReport RunRestoreJob(CliEnvironment& env) { return RestoreJob(env).Run(); }

}  // namespace qfw::cli
