#include "app/update_record.h"

#include "app/state_folder.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string_view>

namespace qfw {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::size_t kRecordLimit = 4096;

[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error) {
  throw RecordError("cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

std::string Text(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> ReadSmallFile(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (fd.Get() < 0 || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string text(kRecordLimit, '\0');
  const ssize_t length = ::read(fd.Get(), text.data(), text.size());
  if (length < 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void WriteAll(int fd, std::string_view text, const fs::path& path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string InterruptedText(const UpdateRecord& record) {
  std::string text = "The last update of this bridge was interrupted at " + record.started + "; run the update again";
  if (!record.backup.empty()) text += " (the former flash is in " + record.backup + ")";
  return text;
}

std::string RecordTimeNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::array<char, 40> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text.data();
}

fs::path UpdateRecords::FileOf(const std::optional<BridgeIdentity>& bridge, const std::string& path) const {
  return folder_ / ("unfinished-update-" + BridgeKey(bridge, path) + ".json");
}

std::optional<UpdateRecord> UpdateRecords::Find(const std::optional<BridgeIdentity>& bridge,
                                                const std::string& path) const {
  const auto text = ReadSmallFile(FileOf(bridge, path));
  if (!text) return std::nullopt;
  const Json json = Json::parse(*text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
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

void UpdateRecords::Write(const UpdateRecord& record, const std::string& path) const {
  if (const auto error = CreateStateFolder(folder_)) throw RecordError(*error);
  const Json json{{"port", record.bridge.port}, {"serial", record.bridge.serial}, {"chip", record.chip},
                  {"firmware", record.firmware}, {"backup", record.backup},      {"started", record.started},
                  {"program", record.program}};
  const fs::path file = FileOf(record.bridge, path);
  std::string temporary = file.string() + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) Fail("create", temporary, errno);
  try {
    WriteAll(fd.Get(), json.dump(2) + "\n", temporary);
    if (::fsync(fd.Get()) != 0) Fail("flush", temporary, errno);
    if (::close(fd.Release()) != 0) Fail("close", temporary, errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0) Fail("write", file, errno);
  } catch (const RecordError&) {
    ::unlink(temporary.c_str());
    throw;
  }
}

void UpdateRecords::Remove(const std::optional<BridgeIdentity>& bridge, const std::string& path) const {
  ::unlink(FileOf(bridge, path).c_str());
}

}  // namespace qfw
