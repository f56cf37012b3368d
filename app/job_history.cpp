/*
 * Keeps the job history as one JSON object per line in the backup folder. JobRecordJson and
 * ParseJobRecord map a JobRecord to and from such an object, AppendHistory adds one line, and
 * ReadHistory reads the whole file back. Empty text is written as null, and reading keeps each
 * line that has a time, a command and an outcome, listing the others by line number as skipped.
 */
#include "app/job_history.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/backup_location.h"
#include "app/file_io.h"
#include "app/record_fields.h"
#include "platform/append_log.h"

namespace qfw {
namespace {

using nlohmann::json;

constexpr std::string_view kHistoryName = "history.jsonl";
// Some hundred thousand entries; a larger file is refused, not read.
constexpr std::size_t kHistoryLimit = 64 * 1024 * 1024;

// An empty string is written as null; Text below turns null back into empty.
json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }
// Unlike TextOrNull, an optional holding an empty string stays an empty string, so it stays apart
// from no value at all.
json OptionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Each listed source is tried by its key; an unknown key gives nothing, which drops the image from
// the parsed record.
std::optional<ImageSource> SourceOfKey(const std::string& key) {
  for (const ImageSource source : {ImageSource::BuiltIn, ImageSource::StandIn, ImageSource::File, ImageSource::Absent}) {
    if (ImageSourceKey(source) == key) return source;
  }
  return std::nullopt;
}

std::string Text(const json& object, const char* key) {
  const auto it = object.find(key);
  // A missing key or a value of another type, null included, reads as empty text.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

std::optional<std::string> OptionalTextOf(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<UpdateImage> ImageOf(const json& object) {
  const auto it = object.find("image");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  const auto source = SourceOfKey(Text(*it, "source"));
  // An image with an unknown source is left out instead of failing the whole line.
  if (!source) return std::nullopt;
  return UpdateImage{.name = Text(*it, "name"), .version = Text(*it, "version"), .source = *source};
}

}  // namespace

json JobRecordJson(const JobRecord& r) {
  return {{"time", r.time},
          {"command", r.command},
          {"id", OptionalText(r.deviceId)},
          {"path", r.path},
          {"chipName", TextOrNull(r.chip)},
          {"versionBefore", TextOrNull(r.versionBefore)},
          {"versionAfter", OptionalText(r.versionAfter)},
          {"image", r.image ? ImageJson(*r.image) : json(nullptr)},
          {"file", TextOrNull(r.file)},
          {"outcome", r.outcome},
          {"backup", TextOrNull(r.backup)},
          {"pathAfter", OptionalText(r.pathAfter)},
          {"powerCycle", r.powerCycle},
          {"message", TextOrNull(r.message)}};
}

std::optional<JobRecord> ParseJobRecord(const json& object) {
  if (!object.is_object()) return std::nullopt;
  JobRecord record{.time = Text(object, "time"),
                   .command = Text(object, "command"),
                   .deviceId = OptionalTextOf(object, "id"),
                   .path = Text(object, "path"),
                   .chip = Text(object, "chipName"),
                   .versionBefore = Text(object, "versionBefore"),
                   .versionAfter = OptionalTextOf(object, "versionAfter"),
                   .image = ImageOf(object),
                   .file = Text(object, "file"),
                   .outcome = Text(object, "outcome"),
                   .backup = Text(object, "backup"),
                   .pathAfter = OptionalTextOf(object, "pathAfter"),
                   .powerCycle = object.value("powerCycle", false),
                   .message = Text(object, "message")};
  // A line is kept only with a time, a command and an outcome; the other fields may be missing.
  if (record.time.empty() || record.command.empty() || record.outcome.empty()) return std::nullopt;
  return record;
}

std::filesystem::path HistoryFile(const std::filesystem::path& stateDirectory, bool emulated) {
  return BackupFolder(stateDirectory, emulated) / kHistoryName;
}

std::optional<std::string> AppendHistory(const std::filesystem::path& file, const JobRecord& record) {
  // The folder is created first; if that fails, its reason is returned and no line is written.
  if (const auto problem = CreateStateFolder(file.parent_path())) return problem;
  try {
    // Dumped compact on one line, without escaping to ASCII, and with invalid UTF-8 replaced so
    // the dump does not throw on it.
    AppendLogLine(file, JobRecordJson(record).dump(-1, ' ', false, json::error_handler_t::replace));
  } catch (const AppendLogError& error) {
    return error.what();
  }
  return std::nullopt;
}

// The log as one bounded read of a regular file: a FIFO, a link (to
// /dev/zero, say) or a folder at its name is refused, never waited on or
// read without end; a line longer than any buffer is read whole.
History ReadHistory(const std::filesystem::path& file) {
  History history;
  std::error_code error;
  // symlink_status does not follow links, so a link is refused below as not a regular file; a
  // missing file, or one whose status cannot be read, gives an empty history.
  const auto status = std::filesystem::symlink_status(file, error);
  if (!std::filesystem::exists(status)) return history;
  if (!std::filesystem::is_regular_file(status)) {
    throw std::runtime_error("cannot read " + file.string() + ": it is not a regular file");
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadFileBytes(file, kHistoryLimit);
  } catch (const FileError& readError) {
    throw std::runtime_error(readError.what());
  }
  // A file over the limit is refused whole instead of being read in part.
  if (bytes.size() > kHistoryLimit) {
    throw std::runtime_error("cannot read " + file.string() + ": it is larger than " +
                             std::to_string(kHistoryLimit) + " bytes");
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    // A last line without a newline runs to the end of the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Lines are counted from 1, blank ones included, so the skipped numbers match the file's line
    // numbers.
    ++number;
    if (line.empty()) continue;
    // Parsing does not throw; a line that is not JSON is discarded and counted as skipped, like
    // one lacking the required fields.
    const json object = json::parse(line, nullptr, false);
    const auto record = object.is_discarded() ? std::nullopt : ParseJobRecord(object);
    if (record) {
      history.entries.push_back(*record);
    } else {
      history.skippedLines.push_back(number);
    }
  }
  return history;
}

}  // namespace qfw
