/*
 * Runs the job that the parsed command names, and makes sure a JSON run ends with an output
 * object. Dispatch looks the command up in a fixed table of eight jobs. RunJob holds a lock
 * session across the whole job. When the JSON output is not finished, RunJob reports an error code
 * and the text told so far.
 */
#include <array>
#include <utility>

#include "app/cli/json_output.h"
#include "app/cli/job_support.h"
#include "app/cli/jobs.h"

namespace qfw::cli {
namespace {

using JobFunction = JobReport (*)(CliEnvironment&);

constexpr std::array<std::pair<Command, JobFunction>, 8> kJobs{{
    {Command::List, RunListJob},
    {Command::Info, RunInfoJob},
    {Command::Backup, RunBackupJob},
    {Command::Restore, RunRestoreJob},
    {Command::Update, RunUpdateJob},
    {Command::Verify, RunVerifyJob},
    {Command::History, RunHistoryJob},
    {Command::Capture, RunCaptureJob},
}};

std::string_view ErrorCodeOf(const JobReport& report) {
  if (!report.error.empty()) return report.error;
  // The report's own error code wins. Otherwise a missing device gets its own code and everything
  // else the generic failure code.
  return report.code == ExitCode::NoSuchDevice ? error_code::kNoSuchDevice : error_code::kFailed;
}

JobReport Dispatch(CliEnvironment& env) {
  for (const auto& [command, job] : kJobs) {
    if (command == env.options.command) return job(env);
  }
  // A command missing from the table fails with an empty path.
  return {ExitCode::Failure, ""};
}

}  // namespace

// A job keeps the lock of every bridge it sends a command to until it ends.
JobReport RunJob(CliEnvironment& env) {
  // Declared before the dispatch so it outlives every command the job sends.
  const LockSession session(env.locking);
  const JobReport report = Dispatch(env);
  // A job that already wrote its JSON result or error is left alone, and the messages told so far
  // become the error text.
  if (env.json != nullptr && !env.json->Finished()) {
    const std::string messages = ToldText(env);
    env.json->Error(ErrorCodeOf(report), messages.empty() ? "the command failed" : messages);
  }
  return report;
}

}  // namespace qfw::cli
