#include "app/job_history.h"

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "app/backup_location.h"
#include "app/record_fields.h"
#include "platform/append_log.h"

namespace qfw {
namespace {

using nlohmann::json;

constexpr std::string_view kHistoryName = "history.jsonl";

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }
json OptionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

std::optional<ImageSource> SourceOfKey(const std::string& key) {
  for (const ImageSource source : {ImageSource::BuiltIn, ImageSource::StandIn, ImageSource::File, ImageSource::Absent}) {
    if (ImageSourceKey(source) == key) return source;
  }
  return std::nullopt;
}

std::string Text(const json& object, const char* key) {
  const auto it = object.find(key);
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
  if (!source) return std::nullopt;
  return UpdateImage{.name = Text(*it, "name"), .version = Text(*it, "version"), .source = *source};
}

}  // namespace

std::string UtcTimeNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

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
  if (record.time.empty() || record.command.empty() || record.outcome.empty()) return std::nullopt;
  return record;
}

std::filesystem::path HistoryFile(const std::filesystem::path& stateDirectory, bool emulated) {
  return BackupFolder(stateDirectory, emulated) / kHistoryName;
}

std::optional<std::string> AppendHistory(const std::filesystem::path& file, const JobRecord& record) {
  if (const auto problem = CreateStateFolder(file.parent_path())) return problem;
  try {
    AppendLogLine(file, JobRecordJson(record).dump(-1, ' ', false, json::error_handler_t::replace));
  } catch (const AppendLogError& error) {
    return error.what();
  }
  return std::nullopt;
}

History ReadHistory(const std::filesystem::path& file) {
  History history;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return history;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    const json object = json::parse(line, nullptr, false);
    const auto record = object.is_discarded() ? std::nullopt : ParseJobRecord(object);
    if (record) {
      history.entries.push_back(*record);
    } else {
      history.skippedLines.push_back(number);
    }
  }
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return history;
}

}  // namespace qfw
