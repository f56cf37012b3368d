#pragma once
// What several jobs share: reaching a device, the checks before a write,
// and the explanations of failed requests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli_environment.h"
#include "app/cli/jobs.h"
#include "app/flash_write.h"
#include "device/flash_work.h"
#include "device/pass_through.h"

namespace qfw::cli {

inline constexpr std::string_view kProgramName = "qfwupdate-cli";

// "qfwupdate-cli: text" on standard error (and, under --json, kept for the
// error object).
void PrintError(CliEnvironment& env, std::string_view text);
// text on standard error as it is, kept the same way.
void Tell(CliEnvironment& env, std::string_view text);

// A refusal: "qfwupdate-cli: why" and "Nothing was written." on standard
// error; exit status 1.
JobReport Refused(CliEnvironment& env, const std::string& path, std::string_view why);

// The report of a job that cannot reach path (no such device, no
// permission, another open error), after telling the user (ending, when
// given, is the message's last line); nothing when the device answers.
std::optional<JobReport> Unreachable(CliEnvironment& env, const std::string& path, std::string_view ending = {});

// "PATH is in use by qfwupdate (pid 4242); nothing was sent to it. ..."
std::string InUseText(CliEnvironment& env, const std::string& path);

// The record of an interrupted update of path's bridge, removed once a run
// has compared the whole flash with what the update writes and found it
// equal; the user is told.
void ClearProvenRecord(CliEnvironment& env, const std::string& path);

// Tells on standard error that a bridge is waited for:
// "qfwupdate-cli: waiting for /dev/sg1, in use by qfwupdate (pid 4242)... (5 s)"
LockingPassThrough::WaitNotice LockWaitNotice(Console& console);

// What guards the writes of this run.
FlashWriteSafety WriteSafetyOf(const CliEnvironment& env);

// The check that the bridge's disk is not in use (unless --force) and the
// confirmation (unless --yes; a question needs a terminal). False, after
// telling the user why, when the write must not go ahead.
bool ClearedToWrite(CliEnvironment& env, const std::string& path, std::string_view question);

// One paragraph per kind of failed request: what it means and what to do.
std::string FailureHints(const std::vector<TransportError>& failures, const std::string& path);
// Those of the work's failed requests, and one for a flash that stayed busy.
std::string FailureHints(const FlashWork& work, const std::string& path);

// One stage of a job's work on a device ("Updating"): the progress shows it
// while it lasts, and it keeps the record of what the flash commands did.
class WorkStage {
 public:
  // bytesTotal: what a whole pass over the flash reads or writes.
  WorkStage(CliEnvironment& env, std::string_view label, std::uint32_t bytesTotal);
  ~WorkStage() { End(); }
  WorkStage(const WorkStage&) = delete;
  WorkStage& operator=(const WorkStage&) = delete;

  // Ends the stage (once); what its flash commands did.
  const FlashWork& End();

 private:
  ProgressModel& progress_;
  FlashWorkRecorder recorder_;
  bool ended_ = false;
};

// "disk", "cdrom", or "unknown" for a path discovery does not list.
std::string InterfaceClassOf(DeviceDiscovery& discovery, const std::string& path);

}  // namespace qfw::cli
