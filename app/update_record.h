#pragma once
// The record of an update under way. A job writes it into the state folder
// before its first command that changes a bridge and removes it when it
// ends, whatever the outcome; one left behind (power loss, a killed
// program) tells the next run that the bridge's flash may be half written,
// and where its former contents were saved.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "device/bridge_identity.h"

namespace qfw {

struct UpdateRecord {
  BridgeIdentity bridge;
  std::string chip;      // e.g. "QRS642 Series"
  std::string firmware;  // the firmware version before the update, e.g. "Ver 67.01.00"
  std::string backup;    // the file holding the former flash; empty when none was saved
  std::string started;   // UTC, "2026-12-12T14:03:05Z" (see record_time.h)
  std::string program;   // "qfwupdate-cli (pid 4242)"
};

class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "The last update of this bridge was interrupted at T; run the update
// again (the former flash is in F)", without the part in brackets when no
// backup was saved.
std::string InterruptedText(const UpdateRecord& record);

class UpdateRecords {
 public:
  explicit UpdateRecords(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The record left for the bridge, if any. A record for another bridge on
  // the same port (another serial number) is not this bridge's.
  std::optional<UpdateRecord> Find(const std::optional<BridgeIdentity>& bridge, const std::string& path) const;
  // Writes the bridge's record (replacing an earlier one): a new file,
  // flushed, then renamed into place. Throws RecordError.
  void Write(const UpdateRecord& record, const std::string& path) const;
  void Remove(const std::optional<BridgeIdentity>& bridge, const std::string& path) const;

  std::filesystem::path FileOf(const std::optional<BridgeIdentity>& bridge, const std::string& path) const;

 private:
  std::filesystem::path folder_;
};

// Keeps a record for as long as it lives.
class RecordedUpdate {
 public:
  // Throws RecordError when the record cannot be written.
  RecordedUpdate(UpdateRecords records, const UpdateRecord& record, std::string path)
      : records_(std::move(records)), bridge_(record.bridge), path_(std::move(path)) {
    records_.Write(record, path_);
  }
  ~RecordedUpdate() { records_.Remove(bridge_, path_); }
  RecordedUpdate(const RecordedUpdate&) = delete;
  RecordedUpdate& operator=(const RecordedUpdate&) = delete;

 private:
  UpdateRecords records_;
  BridgeIdentity bridge_;
  std::string path_;
};

}  // namespace qfw
