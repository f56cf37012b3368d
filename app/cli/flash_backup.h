#pragma once
// The backups the terminal program makes: the whole flash of a device, as a
// new file with its record beside it (backup_record.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "app/backup_record.h"
#include "app/cli/cli_environment.h"

namespace qfw::cli {

struct SavedFlash {
  std::filesystem::path file;
  std::vector<std::uint8_t> flash;
};

// Writes flash to file and its record to file.json, both new files.
// Throws FileError.
void WriteBackup(const CliEnvironment& env, const std::filesystem::path& file, const BackupSubject& device,
                 std::span<const std::uint8_t> flash);

// What update and restore do before they write: read the device's whole
// flash and save it to --backup FILE or, without one, under a new name in
// the backup folder. Nothing, after telling the user why and that nothing
// was written, when the flash cannot be read or saved.
std::optional<SavedFlash> SaveFormerFlash(CliEnvironment& env, const BackupSubject& device);

}  // namespace qfw::cli
