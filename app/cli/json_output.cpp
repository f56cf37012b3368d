#include "app/cli/json_output.h"

namespace qfw::cli {

using nlohmann::json;

namespace {

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

}  // namespace

ProgressEvents* ProgressEventsOf(Command command, JsonOutput* output) {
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

void JsonOutput::OnProgress(const ProgressEvent& event) {
  const bool inStage = !event.stage.empty();
  Line({{"schemaVersion", kJsonSchemaVersion},
        {"event", "progress"},
        {"device", TextOrNull(event.device)},
        {"stage", TextOrNull(event.stage)},
        {"activity", TextOrNull(event.activity)},
        {"bytesDone", inStage ? json(event.bytesDone) : json(nullptr)},
        {"bytesTotal", inStage ? json(event.bytesTotal) : json(nullptr)},
        {"busySeconds", event.busy.count()}});
}

void JsonOutput::Line(const json& object) {
  const std::scoped_lock hold(lock_);
  // Text that is not valid UTF-8 (a device's identification) is replaced,
  // never a reason to stop.
  out_ << object.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace qfw::cli
