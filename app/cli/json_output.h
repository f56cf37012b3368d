#pragma once
// qfwupdate-cli's answer for programs (--json): JSON lines on standard
// output, each one object with "schemaVersion": 1 (docs/json.md, the schema
// in docs/schema/qfwupdate-cli-v1.json). A command writes progress events
// while it works on a device, then one last object: its result, or an
// error.

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/cli/cli_options.h"
#include "device/progress_model.h"

namespace qfw::cli {

inline constexpr int kJsonSchemaVersion = 1;

// The codes of error objects.
namespace error_code {
inline constexpr std::string_view kUsage = "usage";                  // a bad command line
inline constexpr std::string_view kNoSuchDevice = "no-such-device";  // no such device, or none this program updates
inline constexpr std::string_view kAccessDenied = "access-denied";   // the user may not open the device
inline constexpr std::string_view kInUse = "in-use";                 // another program works with the bridge
inline constexpr std::string_view kCannotOpen = "cannot-open";       // another reason the device cannot be opened
inline constexpr std::string_view kRefused = "refused";              // refused before anything was written
inline constexpr std::string_view kFailed = "failed";                // the work failed; the message says what it left
}  // namespace error_code

class JsonOutput;

// Where a command's progress events go: update and restore write them as
// JSON lines before their result; every other command answers with one
// object alone.
ProgressListener* ProgressEventsOf(Command command, JsonOutput* output);

// Progress events are written as the progress model (progress_model.h)
// moves, and with every busy notice.
class JsonOutput final : public ProgressListener {
 public:
  explicit JsonOutput(std::ostream& out) : out_(out) {}

  // {"schemaVersion": 1, "command": command, ...fields}
  void Result(std::string_view command, nlohmann::json fields);
  // {"schemaVersion": 1, "error": {"code": code, "message": message}}
  void Error(std::string_view code, std::string_view message);
  // {"schemaVersion": 1, "event": "progress", ...}
  void OnMoved(const Progress& progress) override { Event(progress); }
  void OnBusy(const Progress& progress) override { Event(progress); }

  // Whether the last object (result or error) has been written.
  bool Finished() const { return finished_; }

 private:
  void Event(const Progress& progress);
  void Line(const nlohmann::json& object);

  std::ostream& out_;
  std::mutex lock_;  // the busy notices may come from the request watchdog's thread
  bool finished_ = false;
};

}  // namespace qfw::cli
