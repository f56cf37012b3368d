/*
 * Picks an unused file name for a default backup in the state folder, built from the device's name
 * and a UTC stamp. It also creates that folder and turns a creation error into a thrown FileError.
 */
#include "app/cli/backup_location.h"

#include <array>
#include <ctime>

#include "app/cli/file_io.h"

namespace qfw::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackupExtension = ".bin";

std::string UtcStamp(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  std::array<char, 32> text{};
  // With a four-digit year the stamp has 16 characters, e.g. 20250102T030405Z, so the 32-byte
  // buffer holds it with its terminator.
  std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &utc);
  return text.data();
}

}  // namespace

fs::path NewBackupPath(const fs::path& dir, const std::string& devicePath, std::chrono::system_clock::time_point now) {
  std::string device = fs::path(devicePath).filename().string();
  // A device path with no final component, such as one ending in a slash, still yields a usable
  // name.
  if (device.empty()) device = "device";
  const std::string stem = device + "-" + UtcStamp(now);
  fs::path path = dir / (stem + std::string(kBackupExtension));
  // A link that leads nowhere takes the name as much as a file does.
  std::error_code error;
  // symlink_status looks at a link itself, not at its target. A status error also reads as not
  // existing, which ends the search. Example: if sg1-20250102T030405Z.bin is taken, the next try
  // is sg1-20250102T030405Z-2.bin.
  for (int n = 2; fs::exists(fs::symlink_status(path, error)); ++n) {
    path = dir / (stem + "-" + std::to_string(n) + std::string(kBackupExtension));
  }
  return path;
}

void CreateStateDirectory(const fs::path& dir) {
  if (const auto error = CreateStateFolder(dir)) throw FileError(*error);
}

}  // namespace qfw::cli
