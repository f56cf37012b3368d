/*
 * Holds what the jobs share for reaching a device, refusing or confirming writes, and explaining
 * failures. Every message goes to standard error and is also appended to env.told, which ToldText
 * later hands to the JSON error object; PrintError adds the program name and Tell does not.
 * Unreachable probes the device and maps its open error to an exit code and an error code.
 * ClearedToWrite runs the mount check, then the confirmation. WorkStage pairs a progress stage
 * with a recorder of flash work.
 */
#include "app/cli/job_support.h"

#include "app/update_record.h"

#include <algorithm>
#include <ostream>

#include "app/device_probe.h"
#include "app/cli/json_output.h"
#include "app/outcome_texts.h"
#include "app/device_scan.h"
#include "platform/access_advice.h"

namespace qfw::cli {

void PrintError(CliEnvironment& env, std::string_view text) {
  env.console.err << kProgramName << ": " << text << '\n' << std::flush;
  // A newline is added only between messages that lack one, so told keeps one message per line
  // without doubled newlines.
  if (!env.told.empty() && !env.told.ends_with('\n')) env.told += '\n';
  env.told += text;
}

void Tell(CliEnvironment& env, std::string_view text) {
  env.console.err << text << std::flush;
  if (!env.told.empty() && !env.told.ends_with('\n')) env.told += '\n';
  env.told += text;
}

std::string ToldText(const CliEnvironment& env) {
  std::string text = env.told;
  while (text.ends_with('\n')) text.pop_back();
  return text;
}

JobReport Refused(CliEnvironment& env, const std::string& path, std::string_view why) {
  PrintError(env, std::string(why) + "\n" + std::string(kNothingWrittenText));
  return {ExitCode::Failure, path, error_code::kRefused};
}

std::optional<JobReport> Unreachable(CliEnvironment& env, const std::string& path, std::string_view ending) {
  const DeviceProbe probe = ProbeDevice(env.context.transport, path);
  // A device that opens needs no report, and the caller goes on.
  if (probe.opened) return std::nullopt;
  const auto tell = [&](const std::string& text) {
    PrintError(env, ending.empty() ? text : text + "\n" + std::string(ending));
  };
  switch (probe.error) {
    case TransportError::NoDevice:
      tell("no such device: " + path);
      return JobReport{ExitCode::NoSuchDevice, path, error_code::kNoSuchDevice};
    case TransportError::AccessDenied:
      tell(AccessDeniedAdvice(path));
      return JobReport{ExitCode::Failure, path, error_code::kAccessDenied};
    case TransportError::InUse:
      tell(InUseText(env, path));
      return JobReport{ExitCode::Failure, path, error_code::kInUse};
    default:
      tell("cannot open " + path + ": " + TransportErrorName(probe.error) +
           (probe.detail.empty() || probe.detail == TransportErrorName(probe.error) ? "" : " (" + probe.detail + ")"));
      return JobReport{ExitCode::Failure, path, error_code::kCannotOpen};
  }
}

void ClearProvenRecord(CliEnvironment& env, const std::string& path) {
  if (!env.stateDirectory) return;
  const UpdateRecords records(*env.stateDirectory);
  const auto bridge = env.discovery.IdentityOf(path);
  // Nothing is printed when no record exists, so an ordinary run stays quiet.
  if (!records.Find(bridge, path)) return;
  records.Remove(bridge, path);
  env.console.out << "The record of the interrupted update of " << path
                  << " is cleared: its whole flash holds what the update writes.\n";
}

std::string InUseText(CliEnvironment& env, const std::string& path) {
  const auto refusal = env.locking.RefusalFor(path);
  // When the refusal carries an error text, the message ends without the advice to try again.
  if (refusal && !refusal->error.empty()) {
    return path + " " + RefusalText(*refusal) + "; nothing was sent to it.";
  }
  return path + " " + (refusal ? RefusalText(*refusal) : std::string("is in use by another program")) +
         "; nothing was sent to it. Try again when that program has finished.";
}

LockingPassThrough::WaitNotice LockWaitNotice(Console& console) {
  // The notice keeps a reference to console, which must outlive it. The wait is shown in whole
  // seconds, for example 5400 ms prints as 5 s.
  return [&console](const std::string& path, const std::string& holder, std::chrono::milliseconds waited) {
    console.err << kProgramName << ": waiting for " << path << ", in use by "
                << (holder.empty() ? std::string("another program") : holder) << "... ("
                << std::chrono::duration_cast<std::chrono::seconds>(waited).count() << " s)\n"
                << std::flush;
  };
}

FlashWriteSafety WriteSafetyOf(const CliEnvironment& env) {
  return FlashWriteSafety{.interruptions = &env.interruptions,
                          .blockDevices = &env.blockDevices,
                          .mountRoots = env.mountRoots,
                          .checkMounts = env.checkMounts,
                          .stateDirectory = env.stateDirectory,
                          .emulated = env.emulated,
                          .program = std::string(kProgramName),
                          .programVersion = env.programVersion};
}

bool ClearedToWrite(CliEnvironment& env, const std::string& path, std::string_view question) {
  // With --force a disk in use is still reported, then the write goes on; without --force the
  // write stops here.
  if (const auto check = DiskInUse(WriteSafetyOf(env), path)) {
    if (!env.options.force) {
      PrintError(env, MountRefusalText(path, *check) + "\nNothing was written.");
      return false;
    }
    PrintError(env, MountRefusalText(path, *check));
    PrintError(env, "writing anyway (--force)");
  }
  // --yes skips the question. Otherwise a question needs a terminal, since nobody could answer it
  // from a pipe.
  if (env.options.yes) return true;
  if (!env.console.inputIsTerminal) {
    PrintError(env,
               "standard input is not a terminal, so nobody can confirm the write; add --yes to go ahead. "
               "Nothing was written.");
    return false;
  }
  if (Confirm(env.console, question)) return true;
  // A declined question is not an error, so this note goes to standard output.
  env.console.out << kNothingWrittenText << "\n";
  return false;
}

std::string FailureHints(const std::vector<TransportError>& failures, const std::string& path) {
  std::string text;
  // One paragraph per entry, in order: a kind that appears twice in failures gives its paragraph
  // twice.
  for (const TransportError error : failures) {
    switch (error) {
      case TransportError::AccessDenied:
        text += AccessDeniedAdvice(path) + "\n";
        break;
      case TransportError::Busy:
        text += "Another program has " + path +
                " open, and writing needs the device to itself. Close that program and try again.\n";
        break;
      case TransportError::InUse:
        text += "Another program of this kind is working with the bridge at " + path +
                ", so no more commands were sent to it.\n";
        break;
      case TransportError::NoDevice:
        text +=
            "The bridge went away in the middle of the work. Keep it plugged in and powered while "
            "this program works.\n";
        break;
      default:
        text +=
            std::string("A request failed: ") + TransportErrorName(error) + " (--verbose shows each failed request).\n";
        break;
    }
  }
  return text;
}

std::string FailureHints(const FlashWork& work, const std::string& path) {
  std::string text = FailureHints(work.failures, path);
  if (work.flashStayedBusy) {
    text += "The flash of " + path +
            " stayed busy and did not become ready, so it could not be read. Switch the bridge off and on (or "
            "unplug it and plug it in again) and try once more.\n";
  }
  return text;
}

WorkStage::WorkStage(CliEnvironment& env, std::string_view label, std::uint32_t bytesTotal)
    : progress_(env.stages), recorder_(env.context.transport) {
  progress_.BeginStage(label, bytesTotal);
}

const FlashWork& WorkStage::End() {
  // ended_ keeps the destructor from ending the stage again after an explicit End; the recorded
  // work is returned either way.
  if (!ended_) progress_.EndStage();
  ended_ = true;
  return recorder_.Work();
}

std::string InterfaceClassOf(DeviceDiscovery& discovery, const std::string& path) {
  const auto lists = [&](const std::vector<std::string>& paths) {
    // Each listed path is lower-cased before the comparison and path is not, so callers pass it
    // already lower-cased, as RunInfoJob does.
    return std::ranges::any_of(paths, [&](const std::string& p) { return LowerCasePath(p) == path; });
  };
  // Disks are checked first, so a path listed as both disk and cdrom is reported as "disk".
  if (lists(discovery.FindUsbDiskPaths())) return "disk";
  if (lists(discovery.FindUsbCdromPaths())) return "cdrom";
  return "unknown";
}

}  // namespace qfw::cli
