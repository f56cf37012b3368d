// backup --device PATH -o FILE: the whole flash into a file, and its record
// (which device, what it held) into FILE.json.

#include <filesystem>
#include <ostream>

#include "app/cli/device_text.h"
#include "app/file_io.h"
#include "app/outcome_texts.h"
#include "app/cli/flash_backup.h"
#include "app/cli/job_support.h"
#include "app/cli/json_output.h"
#include "app/device_details.h"
#include "app/device_scan.h"
#include "device/chip_identification.h"
#include "flash/image_layout.h"
#include "flash/whole_flash.h"

namespace qfw::cli {

// The job refuses a path it cannot reach, or a chip outside the updated families, before anything
// is read. Otherwise it reads the whole flash inside a progress stage, writes the flash and its
// record, and then tells the console and, with --json, the JSON output. Every failure prints the
// nothing-written notice and returns Failure.
JobReport RunBackupJob(CliEnvironment& env) {
  // The path is lower-cased once, so the identity lookup, the messages and the report all use the
  // same spelling of it.
  const std::string path = LowerCasePath(*env.options.device);
  const std::string& file = *env.options.output;
  // Unreachable gives a report only when the device cannot be used, and then the job ends before
  // any detail is read from the device.
  if (auto report = Unreachable(env, path, kNothingWrittenText)) return *report;
  const DeviceDetails details = ReadDeviceDetails(env.context, path, std::nullopt);
  const BackupSubject device{.path = path,
                             .bridge = env.discovery.IdentityOf(path),
                             .chipId = details.chipId,
                             .chipName = details.chipName,
                             .firmware = details.versionText};
  const ChipId chipId = device.chipId;
  const std::uint8_t family = ChipFamilyOf(chipId);
  // The family is taken from the chip id that the details read gave. A refusal here comes before
  // any flash read and carries error_code::kRefused.
  if (!IsUpdatedFamily(family)) {
    PrintError(env, "backup is for QRS641 and QRS642 controllers; " + path + " is " + std::string(ChipName(family)) +
                        "\n" + std::string(kNothingWrittenText));
    return {ExitCode::Failure, path, error_code::kRefused};
  }
  // The stage expects kFlashImageSize bytes. End closes the stage and returns the work that was
  // done, which FailureHints uses to word a read failure.
  WorkStage stage(env, "Saving the flash", kFlashImageSize);
  const auto flash = ReadWholeFlash(env.context, env.settings, path, chipId);
  const FlashWork& work = stage.End();
  if (!flash) {
    PrintError(env, "cannot read the flash of " + path + "\n" + FailureHints(work, path) + std::string(kNothingWrittenText));
    return {ExitCode::Failure, path};
  }
  // Only a FileError raised while writing becomes a message here; any other exception leaves the
  // job.
  try {
    WriteBackup(env, file, device, *flash);
  } catch (const FileError& error) {
    PrintError(env, std::string(error.what()) + "\n" + std::string(kNothingWrittenText));
    return {ExitCode::Failure, path};
  }
  env.console.out << "Saved the flash of " << path << " (" << flash->size() << " bytes) to " << file << ".\n";
  if (env.json != nullptr) {
    // When discovery knows no identity for the path, "id" is written as JSON null rather than left
    // out.
    const auto id = DeviceId(device.bridge);
    env.json->Result("backup", {{"id", id ? nlohmann::json(*id) : nlohmann::json(nullptr)},
                                {"path", path},
                                {"chipName", device.chipName},
                                {"firmwareVersion", device.firmware},
                                {"file", std::filesystem::absolute(file).string()},
                                {"bytes", flash->size()}});
  }
  return {ExitCode::Success, path};
}

}  // namespace qfw::cli
