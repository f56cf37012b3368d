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
  std::string program(kProgramName);
  if (!env.programVersion.empty()) program += " " + env.programVersion;
  const BackupRecord record = RecordOf(device, flash, program, RecordTimeNow());
  WriteFileDurably(file, flash);
  const std::string json = RecordJson(record);
  WriteFileDurably(RecordFileOf(file), std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

std::optional<SavedFlash> SaveFormerFlash(CliEnvironment& env, const BackupSubject& device) {
  WorkStage stage(env, "Saving the former flash", kFlashImageSize);
  auto flash = ReadWholeFlash(env.context, env.settings, device.path, device.chipId);
  const FlashWork& work = stage.End();
  if (!flash) {
    PrintError(env, "cannot read the flash of " + device.path + " for the backup; nothing was written.\n" +
                        FailureHints(work, device.path));
    return std::nullopt;
  }
  SavedFlash saved{.flash = std::move(*flash)};
  try {
    if (env.options.backup) {
      saved.file = *env.options.backup;
    } else {
      if (!env.stateDirectory) {
        throw FileError("no folder for the backup (set XDG_STATE_HOME or HOME, or use --backup FILE)");
      }
      const auto folder = BackupFolder(*env.stateDirectory, env.emulated);
      CreateStateDirectory(folder);
      saved.file = NewBackupPath(folder, device, std::chrono::system_clock::now());
    }
    WriteBackup(env, saved.file, device, saved.flash);
  } catch (const FileError& error) {
    PrintError(env, std::string(error.what()) + "; nothing was written.");
    return std::nullopt;
  }
  env.console.out << "Saved the former flash of " << device.path << " to " << saved.file.string() << ".\n";
  return saved;
}

}  // namespace qfw::cli
