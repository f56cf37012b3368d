/*
 * Builds every JSON line the CLI writes under --json. Result and Error write the final object and
 * set finished_. Event writes progress objects. All three go through Line, which writes under
 * lock_, so progress events from the watchdog's thread never interleave with another line.
 */
#include "app/cli/json_output.h"

namespace qfw::cli {

using nlohmann::json;

namespace {

// An empty text becomes JSON null, so a field with no value reads null, not "".
json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

}  // namespace

ProgressListener* ProgressEventsOf(Command command, JsonOutput* output) {
  return command == Command::Update || command == Command::Restore ? output : nullptr;
}

void JsonOutput::Result(std::string_view command, json fields) {
  json object{{"schemaVersion", kJsonSchemaVersion}, {"command", std::string(command)}};
  object.update(fields);
  Line(object);
  finished_ = true;
}

void JsonOutput::Error(std::string_view code, std::string_view message) {
  Line({{"schemaVersion", kJsonSchemaVersion},
        {"error", {{"code", std::string(code)}, {"message", std::string(message)}}}});
  finished_ = true;
}

void JsonOutput::Event(const Progress& progress) {
  // Byte counts are given only within a stage, and null outside one. Busy time is cut to whole
  // seconds, so 7900 ms is written as 7.
  const bool inStage = progress.InStage();
  Line({{"schemaVersion", kJsonSchemaVersion},
        {"event", "progress"},
        {"device", TextOrNull(progress.device)},
        {"stage", TextOrNull(progress.stage)},
        {"activity", TextOrNull(std::string(ActivityName(progress.activity)))},
        {"bytesDone", inStage ? json(progress.bytesDone) : json(nullptr)},
        {"bytesTotal", inStage ? json(progress.bytesTotal) : json(nullptr)},
        {"busySeconds", std::chrono::duration_cast<std::chrono::seconds>(progress.busy).count()}});
}

void JsonOutput::Line(const json& object) {
  const std::scoped_lock hold(lock_);
  // Text that is not valid UTF-8 (a device's identification) is replaced,
  // never a reason to stop.
  out_ << object.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace qfw::cli
