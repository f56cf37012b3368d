// history: the updates and restores done on this machine, oldest first, from
// the log in the state folder. A line that is no entry is skipped with a
// note; the rest still counts.

#include <ostream>
#include <stdexcept>

#include "app/job_history.h"
#include "app/cli/job_support.h"
#include "app/cli/json_output.h"
#include "app/cli/record_tables.h"

namespace qfw::cli {

JobReport RunHistoryJob(CliEnvironment& env) {
  if (!env.stateDirectory) {
    PrintError(env, "no state folder, so no history (set XDG_STATE_HOME or HOME)");
    return {ExitCode::Failure, ""};
  }
  const auto file = HistoryFile(*env.stateDirectory, env.emulated);
  History history;
  try {
    history = ReadHistory(file);
  } catch (const std::runtime_error& error) {
    PrintError(env, error.what());
    return {ExitCode::Failure, ""};
  }
  for (const std::size_t line : history.skippedLines) {
    PrintError(env, file.string() + ", line " + std::to_string(line) + ": not a history entry; skipped");
  }
  if (env.json != nullptr) {
    nlohmann::json entries = nlohmann::json::array();
    for (const JobRecord& record : history.entries) entries.push_back(JobRecordJson(record));
    env.json->Result("history",
                     {{"file", file.string()}, {"entries", entries}, {"skippedLines", history.skippedLines}});
  } else if (history.entries.empty()) {
    env.console.out << "No update or restore recorded in " << file.string() << ".\n";
  } else {
    env.console.out << HistoryTable(history.entries);
  }
  return {ExitCode::Success, ""};
}

}  // namespace qfw::cli
