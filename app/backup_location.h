#pragma once
// Where the update and the restore keep the former flash when the user
// names no file: the program's state folder, $XDG_STATE_HOME/qfwupdate or,
// without it, ~/.local/state/qfwupdate; emulated devices in its folder
// "emulated", apart from real ones.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/backup_record.h"
#include "app/state_folder.h"

namespace qfw {


// The folder of automatic backups in the state folder.
std::filesystem::path BackupFolder(const std::filesystem::path& stateDirectory, bool emulated);

// A new file in dir named after the device's chip and identity and the time
// (UTC), e.g. "QRS642-QR0001-20250102T030405Z.bin" (its USB serial) or
// "QRS642-usb1-2.3-20250102T030405Z.bin" (its USB port, without a serial);
// "-2", "-3" ... are added while that name or its record's is taken.
std::filesystem::path NewBackupPath(const std::filesystem::path& dir, const BackupSubject& device,
                                    std::chrono::system_clock::time_point now);

// Creates dir (only the owner may enter new folders). Throws FileError.
void CreateStateDirectory(const std::filesystem::path& dir);

}  // namespace qfw
