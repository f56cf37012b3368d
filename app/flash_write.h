#pragma once
// The one way a bridge's flash is changed, shared by the window's YES,
// update (also --all) and restore. Before the first changing command (the
// caller holds the bridge's lock for the whole job):
//   1. the identity is checked again after the user's answer: the same
//      chip, the same USB port and serial (IdentityChange);
//   2. the disk behind the bridge is not in use (DiskInUse);
//   3. the former flash is saved as a backup with its record (SaveBackup;
//      without a file named by the user, in the state folder under the
//      automatic name);
//   4. interruptions are held and the record of the update under way is
//      written, naming that backup (FlashWriteUnderWay).
// After the last: the history line (FlashWriteUnderWay::AddToHistory), the
// record removed and the hold released (its end). Each step returns what
// it refused; the programs tell it in their own words.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/backup_record.h"
#include "app/job_history.h"
#include "app/update_record.h"
#include "device/block_device_claims.h"
#include "device/context.h"
#include "device/discovery.h"
#include "device/interruption_hold.h"
#include "platform/mount_guard.h"

namespace qfw {

// What guards the writes of one program run.
struct FlashWriteSafety {
  InterruptionHold* interruptions = nullptr;  // nothing: none held (tests)
  BlockDeviceClaims* blockDevices = nullptr;  // nothing: the disk is not checked
  MountRoots mountRoots{};
  bool checkMounts = true;                              // off for emulated devices unless a sysfs root was given
  std::optional<std::filesystem::path> stateDirectory;  // backups by default, records, history
  bool emulated = false;                                // the devices are emulated ones
  std::string program;                                  // "qfwupdate-cli", "qfwupdate"
  std::string programVersion;                           // for the records of backups
};

// Why the device at device.path is no longer the one identified before the
// user's answer (another chip, or another USB port or serial number);
// nothing when it is the same.
std::optional<std::string> IdentityChange(const Context& context, DeviceDiscovery& discovery,
                                          const BackupSubject& device);

// The check of the disk behind the bridge; nothing when it is clear or
// not to be checked.
std::optional<MountCheck> DiskInUse(const FlashWriteSafety& safety, const std::string& path);

// Saves flash to file (or, without one, under a new name in the backup
// folder of the state folder) with its record beside it, both new files.
// Returns the file. Throws FileError.
std::filesystem::path SaveBackup(const FlashWriteSafety& safety, const BackupSubject& device,
                                 std::span<const std::uint8_t> flash,
                                 const std::optional<std::filesystem::path>& file = std::nullopt);

// The bridge's record of an update left unfinished, if any.
std::optional<UpdateRecord> UnfinishedWrite(const FlashWriteSafety& safety, const BackupSubject& device);

// From the first changing command to the end of the job: interruptions are
// held and the record of the write under way names the former flash.
class FlashWriteUnderWay {
 public:
  // Throws RecordError (interruptions are not held then) when the record
  // cannot be written.
  FlashWriteUnderWay(const FlashWriteSafety& safety, const BackupSubject& device, const std::string& formerFlash);
  FlashWriteUnderWay(const FlashWriteUnderWay&) = delete;
  FlashWriteUnderWay& operator=(const FlashWriteUnderWay&) = delete;
  ~FlashWriteUnderWay() = default;

 private:
  struct Hold {
    explicit Hold(InterruptionHold* hold) : hold_(hold) {
      if (hold_ != nullptr) hold_->Begin();
    }
    ~Hold() {
      if (hold_ != nullptr) hold_->End();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    InterruptionHold* hold_;
  };
  Hold held_;              // first in, last out: the record goes before the hold ends
  RecordedUpdate record_;
};

// Appends the job's line to the history in the state folder; the reason
// when it could not (the job's outcome stands either way).
std::optional<std::string> AddToHistory(const FlashWriteSafety& safety, JobRecord record);

}  // namespace qfw
