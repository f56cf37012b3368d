#pragma once
// The commands of qfwupdate-cli, each a small job that does one thing on
// the environment it is given, tells the user what it did, and reports its
// exit code and the device it worked on.

#include <string>
#include <string_view>

#include "app/cli/cli_environment.h"
#include "app/cli/exit_code.h"

namespace qfw::cli {

struct JobReport {
  ExitCode code = ExitCode::Failure;
  std::string device;  // the device the job worked on, when it chose one
  // For the JSON error of a job that ends without its result: one of
  // error_code (json_output.h); empty: by the exit code.
  std::string_view error;
};

JobReport RunListJob(CliEnvironment& env);
JobReport RunInfoJob(CliEnvironment& env);
JobReport RunBackupJob(CliEnvironment& env);
JobReport RunRestoreJob(CliEnvironment& env);
JobReport RunUpdateJob(CliEnvironment& env);
JobReport RunVerifyJob(CliEnvironment& env);
JobReport RunHistoryJob(CliEnvironment& env);
JobReport RunCaptureJob(CliEnvironment& env);

// The job of env.options.command. Under --json (env.json), a job that ends
// without writing its result gets an error object with what it told the
// user on standard error.
JobReport RunJob(CliEnvironment& env);

}  // namespace qfw::cli
