#pragma once
// The history of the jobs that changed or tried to change a bridge (update,
// restore): one JSON object per line in history.jsonl in the state folder
// (emulated devices: in its folder "emulated"), appended when a job ends and
// never rewritten. update --json reports its devices in the same form.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/record_time.h"
#include "app/update_image.h"

namespace qfw {

struct JobRecord {
  std::string time;     // UTC, "2026-12-12T14:03:05Z"
  std::string command;  // "update" or "restore"
  std::optional<std::string> deviceId;  // DeviceId (device_text.h)
  std::string path;
  std::string chip;           // "QRS642 Series"
  std::string versionBefore;  // "Ver 67.01.00"
  // What the device reports after its reset; nothing when it was not seen
  // again (a QRS641 to be power-cycled, a failure).
  std::optional<std::string> versionAfter;
  std::optional<UpdateImage> image;  // update: the image it writes
  std::string file;                  // restore: the file it writes
  // "updated", "restored", "failed", "refused", "already-updated",
  // "no-image" or "not-attempted".
  std::string outcome;
  std::string backup;  // the former flash; empty when none was saved
  std::optional<std::string> pathAfter;  // where the bridge came back after its reset
  bool powerCycle = false;  // written and verified; the bridge must be power-cycled to run it
  std::string message;      // why it failed or was refused
};

nlohmann::json JobRecordJson(const JobRecord& record);
// Nothing when the object is not a history entry.
std::optional<JobRecord> ParseJobRecord(const nlohmann::json& object);

std::filesystem::path HistoryFile(const std::filesystem::path& stateDirectory, bool emulated);

// Appends the record; the reason when it could not (the job's outcome
// stands either way).
std::optional<std::string> AppendHistory(const std::filesystem::path& file, const JobRecord& record);

struct History {
  std::vector<JobRecord> entries;  // oldest first
  std::vector<std::size_t> skippedLines;  // 1-based numbers of lines that are no entry
};

// A missing file is an empty history. Throws std::runtime_error when the
// file cannot be read.
History ReadHistory(const std::filesystem::path& file);

}  // namespace qfw
