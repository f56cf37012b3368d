/*
 * Carries out the safety steps around a flash write: a fresh identity comparison, the mount check,
 * the durable backup with its JSON record, the under-way record that holds interruptions, and the
 * history line. Every step reads the one FlashWriteSafety. Without a state folder, the backup
 * needs a file named by the caller, the unfinished-write lookup and the history are skipped, and
 * the under-way record throws RecordError. SaveBackup comes before FlashWriteUnderWay, whose
 * record stores the backup path it is given as the former flash.
 */
#include "app/flash_write.h"

#include <chrono>
#include <utility>

#include "app/backup_location.h"
#include "app/file_io.h"
#include "app/record_time.h"
#include "device/chip_identification.h"
#include "platform/lock_folder.h"

namespace qfw {
namespace {

// Builds the record kept while the flash is being changed. A missing bridge identity becomes a
// default-constructed one, an empty formerFlash leaves the backup field empty, and any other path
// is stored absolute so it does not depend on the working folder.
UpdateRecord UnderWayRecord(const FlashWriteSafety& safety, const BackupSubject& device, const std::string& formerFlash) {
  return UpdateRecord{.bridge = device.bridge.value_or(BridgeIdentity{}),
                      .chip = device.chipName,
                      .firmware = device.firmware,
                      .backup = formerFlash.empty() ? "" : std::filesystem::absolute(formerFlash).string(),
                      .started = UtcTimeNow(),
                      .program = ThisProcessAsHolder(safety.program)};
}

// Throwing here, while record_ is being built, is what makes the constructor fail with RecordError
// without a state folder; held_ is already constructed by then, so its destructor ends the hold
// again.
UpdateRecords RecordsOf(const FlashWriteSafety& safety) {
  if (!safety.stateDirectory) throw RecordError("no state folder (set XDG_STATE_HOME or HOME)");
  return UpdateRecords(*safety.stateDirectory);
}

}  // namespace

std::optional<std::string> IdentityChange(const Context& context, DeviceDiscovery& discovery,
                                          const BackupSubject& device) {
  const std::string changed = "the device at " + device.path + " is no longer the one identified before";
  // The chip is identified again at this path; any id other than the remembered one counts as
  // another chip before the bridge is even looked at.
  if (IdentifyChip(context, device.path) != device.chipId) return changed + " (another chip)";
  const std::optional<BridgeIdentity> now = discovery.IdentityOf(device.path);
  // Both sides must have an identity or both lack one, with equal ports when present; a bridge
  // identified before that is now not found counts as a change.
  const bool samePort = now.has_value() == device.bridge.has_value() && (!now || now->port == device.bridge->port);
  // Serials are compared only when both identities exist; a missing one on either side is left to
  // the port check above.
  const bool sameSerial = !now || !device.bridge || now->serial == device.bridge->serial;
  if (!samePort || !sameSerial) return changed + " (now " + DescribeBridge(now) + ")";
  return std::nullopt;
}

std::optional<MountCheck> DiskInUse(const FlashWriteSafety& safety, const std::string& path) {
  // With the check switched off or no claims probe given, the disk counts as clear.
  if (!safety.checkMounts || safety.blockDevices == nullptr) return std::nullopt;
  MountCheck check = CheckBridgeMounts(path, safety.mountRoots, *safety.blockDevices);
  if (check.Clear()) return std::nullopt;
  return check;
}

std::filesystem::path SaveBackup(const FlashWriteSafety& safety, const BackupSubject& device,
                                 std::span<const std::uint8_t> flash, const std::optional<std::filesystem::path>& file) {
  std::filesystem::path target;
  if (file) {
    target = *file;
  } else {
    if (!safety.stateDirectory) {
      throw FileError("no folder for the backup (set XDG_STATE_HOME or HOME, or use --backup FILE)");
    }
    // The folder is created before a new name is chosen inside it.
    const auto folder = BackupFolder(*safety.stateDirectory, safety.emulated);
    CreateStateDirectory(folder);
    target = NewBackupPath(folder, device, std::chrono::system_clock::now());
  }
  // The record names the program with its version after a space, or the bare program name when no
  // version is set.
  std::string program = safety.program;
  if (!safety.programVersion.empty()) program += " " + safety.programVersion;
  const BackupRecord record = RecordOf(device, flash, program, UtcTimeNow());
  // The flash goes first and its record second, under the name RecordFileOf derives from the
  // target.
  WriteFileDurably(target, flash);
  const std::string json = RecordJson(record);
  try {
    WriteFileDurably(RecordFileOf(target), std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  } catch (const FileError&) {
    // A backup without its record cannot be restored, and the refusal says
    // that nothing was written: the file this call made goes again.
    std::error_code ignored;
    // Removal errors are ignored so that the caller sees the original FileError.
    std::filesystem::remove(target, ignored);
    throw;
  }
  return target;
}

std::optional<UpdateRecord> UnfinishedWrite(const FlashWriteSafety& safety, const BackupSubject& device) {
  // Without a state folder there can be no record, so no unfinished write is reported instead of
  // an error.
  if (!safety.stateDirectory) return std::nullopt;
  return UpdateRecords(*safety.stateDirectory).Find(device.bridge, device.path);
}

FlashWriteUnderWay::FlashWriteUnderWay(const FlashWriteSafety& safety, const BackupSubject& device,
                                       const std::string& formerFlash)
    : held_(safety.interruptions), record_(RecordsOf(safety), UnderWayRecord(safety, device, formerFlash), device.path) {}

std::optional<std::string> AddToHistory(const FlashWriteSafety& safety, JobRecord record) {
  if (!safety.stateDirectory) return std::nullopt;
  // A record without a time gets the current UTC time; a time set by the caller is kept.
  if (record.time.empty()) record.time = UtcTimeNow();
  return AppendHistory(HistoryFile(*safety.stateDirectory, safety.emulated), record);
}

}  // namespace qfw
