// info --device PATH: the fields of the details refresh, and what the
// update would do with the device.

#include <ostream>

#include "app/cli/device_text.h"
#include "app/cli/job_support.h"
#include "app/cli/json_output.h"
#include "app/archive_texts.h"
#include "app/device_details.h"
#include "app/device_report.h"
#include "app/device_scan.h"

namespace qfw::cli {

// First makes sure the device opens. It then reads the details and the report, adds any record of
// an unfinished update and the archive match, and prints either JSON or text.
JobReport RunInfoJob(CliEnvironment& env) {
  const std::string path = LowerCasePath(*env.options.device);
  if (auto report = Unreachable(env, path)) return *report;
  // The reuse scope is closed right after the two device reads, before the state folder and
  // archive work.
  ReuseScope reuse(env.reuse);  // only reads follow, one after the other
  const DeviceDetails details = ReadDeviceDetails(env.context, path, std::nullopt);
  DeviceReport report = ReportDevice(env.context, path, InterfaceClassOf(env.discovery, path));
  reuse.Close();
  const std::optional<UpdateRecords> records =
      env.stateDirectory ? std::optional(UpdateRecords(*env.stateDirectory)) : std::nullopt;
  // Without a state folder no record can be looked up, so null is passed.
  AddUnfinishedUpdate(report, env.discovery, records ? &*records : nullptr);
  MatchArchive(report, env.imageFile);
  if (env.json != nullptr) {
    nlohmann::json fields{{"device", DeviceJson(report)}, {"details", DetailsJson(details)}};
    // The archive key is left out entirely when ArchiveJson gives null.
    if (const nlohmann::json archive = ArchiveJson(env.imageFile); !archive.is_null()) fields["archive"] = archive;
    env.json->Result("info", fields);
  } else {
    if (const auto release = ReleaseText(env.imageFile)) env.console.out << *release << '\n';
    env.console.out << InfoText(details, report, env.options.common.verbose);
  }
  return {ExitCode::Success, path};
}

}  // namespace qfw::cli
