// list: every candidate device, what it is and what the update would do.

#include <ostream>

#include "app/cli/device_text.h"
#include "app/cli/job_support.h"
#include "app/cli/json_output.h"
#include "app/archive_texts.h"
#include "app/outcome_texts.h"
#include "app/device_report.h"
#include "platform/access_advice.h"

namespace qfw::cli {

JobReport RunListJob(CliEnvironment& env) {
  const std::optional<UpdateRecords> records =
      env.stateDirectory ? std::optional(UpdateRecords(*env.stateDirectory)) : std::nullopt;
  ReuseScope reuse(env.reuse);  // only reads, one device after the other
  auto reports = ReportDevices(env.context, env.discovery, records ? &*records : nullptr, kEveryCandidate);
  reuse.Close();
  for (DeviceReport& report : reports) MatchArchive(report, env.imageFile);
  std::ostream& out = env.console.out;
  if (env.json != nullptr) {
    nlohmann::json devices = nlohmann::json::array();
    for (const DeviceReport& report : reports) devices.push_back(DeviceJson(report));
    nlohmann::json fields{{"devices", devices}};
    if (const nlohmann::json archive = ArchiveJson(env.imageFile); !archive.is_null()) fields["archive"] = archive;
    env.json->Result("list", fields);
  } else if (reports.empty()) {
    out << kNoDeviceItem << '\n';
  } else {
    if (const auto release = ReleaseText(env.imageFile)) out << *release << '\n';
    for (const auto& report : reports) out << FormatReport(report);
  }
  // The advice goes where it does not spoil JSON. A node the user may not
  // open was not looked at: the listing is incomplete, and that fails it.
  std::ostream& advice = env.json != nullptr ? env.console.err : out;
  bool denied = false;
  for (const auto& report : reports) {
    if (report.openError != TransportError::AccessDenied) continue;
    advice << AccessDeniedAdvice(report.path) << '\n';
    denied = true;
  }
  return {denied ? ExitCode::Failure : ExitCode::Success, ""};
}

}  // namespace qfw::cli
