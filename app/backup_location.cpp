#include "app/backup_location.h"

#include <array>
#include <cctype>
#include <ctime>

#include "app/file_io.h"
#include "app/record_time.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackupExtension = ".bin";

// The type of the family's images names its backups.
std::string ChipStem(ChipId chipId) {
  const std::string_view type = ChipFamilyFacts(ChipFamilyOf(chipId)).imageType;
  return type.empty() ? "bridge" : std::string(type);
}

// Letters, digits, '.', '-' and '_' of text, at most 40 of them.
std::string FileNamePart(const std::string& text) {
  constexpr std::size_t kLimit = 40;
  std::string part;
  for (const char c : text) {
    if (part.size() == kLimit) break;
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    part += plain ? c : '_';
  }
  return part;
}

// The USB serial, else "usb" and the USB port, else the device node.
std::string IdentityStem(const BackupSubject& device) {
  if (device.bridge && !device.bridge->serial.empty()) return FileNamePart(device.bridge->serial);
  if (device.bridge && !device.bridge->port.empty()) return "usb" + FileNamePart(device.bridge->port);
  const std::string node = fs::path(device.path).filename().string();
  return node.empty() ? "device" : FileNamePart(node);
}

}  // namespace

fs::path BackupFolder(const fs::path& stateDirectory, bool emulated) {
  return emulated ? stateDirectory / "emulated" : stateDirectory;
}

fs::path NewBackupPath(const fs::path& dir, const BackupSubject& device, std::chrono::system_clock::time_point now) {
  const std::string stem = ChipStem(device.chipId) + "-" + IdentityStem(device) + "-" + FileNameTime(now);
  fs::path path = dir / (stem + std::string(kBackupExtension));
  // A link that leads nowhere takes the name as much as a file does.
  std::error_code error;
  for (int n = 2; fs::exists(fs::symlink_status(path, error)) || fs::exists(fs::symlink_status(RecordFileOf(path), error));
       ++n) {
    path = dir / (stem + "-" + std::to_string(n) + std::string(kBackupExtension));
  }
  return path;
}

void CreateStateDirectory(const fs::path& dir) {
  if (const auto error = CreateStateFolder(dir)) throw FileError(*error);
}

}  // namespace qfw
