#include "app/update_record.h"

#include "app/state_folder.h"
#include "device/bounded_file.h"
#include "platform/new_file.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace qfw {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Far more than any record (a backup's path is at most PATH_MAX): a larger
// file is no record of this program's.
constexpr std::size_t kRecordLimit = 256 * 1024;

std::string Text(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr const char* kUnknownTime = "an unknown time (its record is damaged)";

enum class Reading { Missing, Damaged, Read };

// The whole file, when it is a regular one of at most kRecordLimit bytes,
// read as every bounded file is but never through a link. Anything else at
// the name is a damaged record: the update it stands for may have been cut
// off all the same.
Reading ReadSmallFile(const fs::path& file, std::string& text) {
  std::error_code error;  // set for a missing name too: the type tells
  if (fs::symlink_status(file, error).type() == fs::file_type::not_found) return Reading::Missing;
  try {
    const std::vector<std::uint8_t> bytes = ReadBoundedFile(file, kRecordLimit, AtALink::Refuse);
    if (bytes.size() > kRecordLimit) return Reading::Damaged;
    text.assign(bytes.begin(), bytes.end());
    return Reading::Read;
  } catch (const BoundedFileError&) {
    return Reading::Damaged;  // gone meanwhile, or not to be read: taken as cut off
  }
}

}  // namespace

std::string InterruptedText(const UpdateRecord& record) {
  std::string text = "The last update of this bridge was interrupted at " + record.started + "; run the update again";
  if (!record.backup.empty()) text += " (the former flash is in " + record.backup + ")";
  return text;
}

fs::path UpdateRecords::FileOf(const std::optional<BridgeIdentity>& bridge, const std::string& path) const {
  return folder_ / ("unfinished-update-" + BridgeKey(bridge, path) + ".json");
}

std::optional<UpdateRecord> UpdateRecords::Find(const std::optional<BridgeIdentity>& bridge,
                                                const std::string& path) const {
  std::string text;
  const Reading reading = ReadSmallFile(FileOf(bridge, path), text);
  if (reading == Reading::Missing) return std::nullopt;
  const Json json = reading == Reading::Read ? Json::parse(text, nullptr, false) : Json();
  if (!json.is_object()) return UpdateRecord{.bridge = bridge.value_or(BridgeIdentity{}), .started = kUnknownTime};
  UpdateRecord record{.bridge = {.port = Text(json, "port"), .serial = Text(json, "serial")},
                      .chip = Text(json, "chip"),
                      .firmware = Text(json, "firmware"),
                      .backup = Text(json, "backup"),
                      .started = Text(json, "started"),
                      .program = Text(json, "program")};
  if (bridge && !bridge->serial.empty() && !record.bridge.serial.empty() && bridge->serial != record.bridge.serial) {
    return std::nullopt;
  }
  return record;
}

// A name that is not UTF-8 (a backup under such a folder) is kept with
// U+FFFD in its place: the record still tells of the update, and never
// stops it with a library's exception.
void UpdateRecords::Write(const UpdateRecord& record, const std::string& path) const {
  if (const auto error = CreateStateFolder(folder_)) throw RecordError(*error);
  const Json json{{"port", record.bridge.port}, {"serial", record.bridge.serial}, {"chip", record.chip},
                  {"firmware", record.firmware}, {"backup", record.backup},      {"started", record.started},
                  {"program", record.program}};
  const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  try {
    WriteNewFile(FileOf(record.bridge, path), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                 AtTheName::ReplaceFile);
  } catch (const NewFileError& error) {
    throw RecordError(error.what());
  }
}

void UpdateRecords::Remove(const std::optional<BridgeIdentity>& bridge, const std::string& path) const {
  ::unlink(FileOf(bridge, path).c_str());
}

}  // namespace qfw
