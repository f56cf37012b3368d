/*
 * Saves a device's whole flash as a backup through SaveBackup, under this run's write guards.
 * SaveFormerFlash reads the flash inside a progress stage, ends the stage, and then checks the
 * read, so the failure hints can use what the flash commands did. It then saves to the --backup
 * name or lets SaveBackup choose one; on each failure it tells the user and returns nothing.
 */
#include "app/cli/flash_backup.h"

#include <chrono>
#include <ostream>
#include <string>

#include "app/backup_location.h"
#include "app/file_io.h"
#include "app/cli/job_support.h"
#include "app/update_record.h"
#include "flash/image_layout.h"
#include "flash/whole_flash.h"

namespace qfw::cli {

void WriteBackup(const CliEnvironment& env, const std::filesystem::path& file, const BackupSubject& device,
                 std::span<const std::uint8_t> flash) {
  SaveBackup(WriteSafetyOf(env), device, flash, file);
}

std::optional<SavedFlash> SaveFormerFlash(CliEnvironment& env, const BackupSubject& device) {
  WorkStage stage(env, "Saving the former flash", kFlashImageSize);
  auto flash = ReadWholeFlash(env.context, env.settings, device.path, device.chipId);
  // The stage is ended before the check so that FailureHints sees the failed requests of this
  // read.
  const FlashWork& work = stage.End();
  if (!flash) {
    PrintError(env, "cannot read the flash of " + device.path + " for the backup; nothing was written.\n" +
                        FailureHints(work, device.path));
    return std::nullopt;
  }
  SavedFlash saved{.flash = std::move(*flash)};
  try {
    std::optional<std::filesystem::path> named;
    // Without --backup, named stays empty, and the file SaveBackup returns is the one reported
    // below.
    if (env.options.backup) named = *env.options.backup;
    saved.file = SaveBackup(WriteSafetyOf(env), device, saved.flash, named);
  } catch (const FileError& error) {
    PrintError(env, std::string(error.what()) + "; nothing was written.");
    return std::nullopt;
  }
  env.console.out << "Saved the former flash of " << device.path << " to " << saved.file.string() << ".\n";
  return saved;
}

}  // namespace qfw::cli
