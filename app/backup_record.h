#pragma once
// The record kept beside every backup the terminal program writes: FILE.json
// says which device the flash in FILE came from (its USB port and serial,
// ChipId, firmware version), how long it is, its SHA-256, when and by which
// program it was saved. The backup itself stays the raw flash. restore reads
// the record to refuse another device's backup and a file that changed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/bridge_identity.h"
#include "device/chip_family.h"

namespace qfw {

// The device a backup is taken from or written to.
struct BackupSubject {
  std::string path;  // /dev/sgN at the time
  std::optional<BridgeIdentity> bridge;
  ChipId chipId = 0;
  std::string chipName;  // "QRS642 Series"
  std::string firmware;  // "Ver 67.01.00"
};

struct BackupRecord {
  BackupSubject device;
  std::uint64_t flashSize = 0;
  std::string sha256;  // 64 lower-case hex digits
  std::string time;    // UTC, "2026-12-12T14:03:05Z" (see record_time.h)
  std::string program; // "qfwupdate-cli 0.1.0"
};

// FILE.json for FILE.
std::filesystem::path RecordFileOf(const std::filesystem::path& backup);

BackupRecord RecordOf(const BackupSubject& device, std::span<const std::uint8_t> flash, std::string program,
                      std::string time);
std::string RecordJson(const BackupRecord& record);
// Nothing when the text is not a backup record.
std::optional<BackupRecord> ParseRecord(std::string_view text);

// Whether two descriptions name the same bridge: the same USB serial when
// both have one, else the same USB port.
bool SameBridge(const std::optional<BridgeIdentity>& a, const std::optional<BridgeIdentity>& b);

// Why the backup bytes, described by record, must not be written to device:
// they are not the bytes the record names, or the record names another
// device (unless that is allowed). Nothing when they may be written.
std::optional<std::string> BackupMismatch(const BackupRecord& record, std::span<const std::uint8_t> bytes,
                                          const BackupSubject& device, bool otherDeviceAllowed);

// "USB port 1-2.3, serial QR0001", or "an unknown USB port" without one.
std::string DescribeBridge(const std::optional<BridgeIdentity>& bridge);

}  // namespace qfw
