#include "app/cli/cli_program.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/backup_location.h"
#include "app/cli/authorisation_wait.h"
#include "app/cli/cli_stack.h"
#include "app/cli/exit_code.h"
#include "app/file_io.h"
#include "app/cli/job_support.h"
#include "app/cli/jobs.h"
#include "app/cli/json_output.h"
#include "device/locked_debug_output.h"
#include "app/cli/output_files.h"
#include "app/reattach_wait.h"
#include "app/device_images.h"
#include "app/disk_guard_settings.h"
#include "app/device_stack.h"
#include "app/helper_block_device_claims.h"
#include "app/helper_command.h"
#include "app/archive_texts.h"
#include "app/image_file.h"
#include "app/outcome_texts.h"
#include "app/program_images.h"
#include "platform/new_file.h"
#include "platform/lock_folder.h"
#include "platform/stderr_debug_output.h"
#include "platform/system_clock.h"
#include "resources/embedded_resources.h"

namespace qfw::cli {
namespace {

// Long enough for another program's backup or a scan; an update on another
// program's hands is usually over within it too.
constexpr std::chrono::seconds kCliLockWait{30};

// What the user hears about the privileged helper; while it waits for
// authorisation, no busy notice.
HelperSettings HelperSettingsOf(const CliOptions& options, const ProcessEnvironment& environment, Console& console,
                                AuthorisationWait& authorisation) {
  return {.mode = options.common.helper,
          .command = HelperCommand(environment.helperCommand),
          .starting =
              [&console, &authorisation] {
                authorisation.Begin();
                console.err << kProgramName
                            << ": starting the helper that sends the bridge's commands; waiting for authorisation "
                               "(pkexec may ask for an administrator's password)\n"
                            << std::flush;
              },
          .started = [&authorisation] { authorisation.End(); },
          .failed =
              [&console](const std::string& failure) {
                console.err << kProgramName << ": " << HelperStartFailureText(failure, kProgramName) << "\n"
                            << std::flush;
              }};
}

int UsageError(Console& console, std::string_view message, JsonOutput* json) {
  console.err << kProgramName << ": " << message << "\nTry " << kProgramName << " --help.\n";
  if (json != nullptr) json->Error(error_code::kUsage, message);
  return ToInt(ExitCode::Failure);
}

// An error outside a job's own reports: on standard error, and as the JSON
// error unless the command's last object has been written already.
int EarlyError(Console& console, JsonOutput* json, std::string_view code, const std::string& message) {
  console.err << kProgramName << ": " << message << "\n";
  if (json != nullptr && !json->Finished()) json->Error(code, message);
  return ToInt(ExitCode::Failure);
}

// --dump-flash: the emulated device's flash as it is after the command.
bool DumpFlash(Console& console, DeviceStack& devices, const std::string& device, const std::string& file) {
  const auto flash = devices.EmulatedFlash(device);
  if (!flash) {
    console.err << kProgramName << ": --dump-flash: no emulated device " << device << "\n";
    return false;
  }
  try {
    WriteFileDurably(file, *flash);
  } catch (const FileError& error) {
    console.err << kProgramName << ": --dump-flash: " << error.what() << "\n";
    return false;
  }
  return true;
}

// An emulated flash the scenario keeps in a file ("keptIn") goes back there
// as the run leaves it, as a real flash keeps its bytes.
bool KeepEmulatedFlashes(Console& console, const DeviceStack& devices) {
  bool kept = true;
  for (const DeviceStack::KeptFlash& flash : devices.KeptFlashes()) {
    try {
      NewFileWriter writer(flash.file, AtTheName::ReplaceFile);
      if (!writer.Write(flash.contents)) throw NewFileError(writer.Failure().value_or("a write failed"));
      writer.Finish();
    } catch (const NewFileError& error) {
      console.err << kProgramName << ": the emulated flash of " << flash.device
                  << " could not be kept: " << error.what() << "\n";
      kept = false;
    }
  }
  return kept;
}

int RunCommand(const CliOptions& options, Console& terminal, const ProcessEnvironment& environment,
               std::string_view version, const ProgramSignals& signals, CliMachine* machine, JsonOutput* json) {
  // Every file the run is to make is new; a name that is taken stops it
  // before anything reaches a device.
  if (const auto refusal = OutputFileRefusal(options)) {
    return EarlyError(terminal, json, error_code::kRefused, *refusal + "\n" + std::string(kNothingWrittenText));
  }
  const EmbeddedResources resources;
  std::optional<ProgramImages> programImages;
  try {
    // Before the devices: a bad file stops here.
    programImages.emplace(resources, options.image,
                          ArchiveTrustOf(options.common.requireSigned, environment.pkiFolder));
  } catch (const ImageFileRefusal& refusal) {
    return EarlyError(terminal, json, error_code::kRefused, refusal.what());
  }
  const ProgramImages& images = *programImages;
  if (const auto warning = ArchiveWarning(images.File())) terminal.err << kProgramName << ": " << *warning << "\n";
  // Under --json standard output carries JSON lines only: the text for
  // people that the jobs write there is dropped.
  std::ostringstream dropped;
  Console jobConsole{json != nullptr ? static_cast<std::ostream&>(dropped) : terminal.out, terminal.err, terminal.in,
                     terminal.inputIsTerminal, terminal.outputIsTerminal && json == nullptr};
  Console& console = jobConsole;
  SystemClock systemClock;
  Clock& clock = machine ? machine->clock : static_cast<Clock&>(systemClock);
  StderrDebugOutput verboseOutput(std::string(kProgramName) + ": ", console.err);
  NullDebugOutput quiet;
  // The request watchdog's thread writes under this lock; so do the
  // diagnostics, which the device stack writes while a request is under way.
  std::mutex outputLock;
  LockedDebugOutput debug(options.common.verbose ? static_cast<DebugOutput&>(verboseOutput) : quiet, outputLock);
  AuthorisationWait authorisation;
  DeviceStack devices({.scenario = options.common.emulate,
                       .trace = options.common.trace,
                       .traceReport = [&console](const std::string& problem) {
                         console.err << kProgramName << ": " << problem << "\n" << std::flush;
                       },
                       .record = options.common.record,
                       .replay = options.common.replay,
                       .keepSerials = options.common.keepSerials,
                       .program = std::string(kProgramName) + " " + std::string(version),
                       .machine = machine ? &machine->devices : nullptr,
                       .lockFolder = environment.lockFolder.value_or(kLockFolder),
                       .holder = ThisProcessAsHolder(std::string(kProgramName)),
                       .lockWait = kCliLockWait,
                       .lockNotice = LockWaitNotice(console),
                       .helper = HelperSettingsOf(options, environment, console, authorisation),
                       // The re-attach wait hears udev, or polls where udev is not there.
                       .deviceEventsSource =
                           [&debug](const std::optional<std::string>& whyNone) {
                             debug.Write(whyNone ? "looking for the bridge every " +
                                                       std::to_string(kReattachPoll.count()) + " ms (" + *whyNone + ")"
                                                 : std::string("hearing of the bridge's return from udev"));
                           }},
                      clock, debug);
  // A helper that was wanted and could not start leaves nothing to do: the
  // failure has been told once, with what works instead.
  if (const auto failure = devices.StartHelperIfNeeded()) {
    if (json != nullptr) json->Error(error_code::kAccessDenied, HelperStartFailureText(*failure, kProgramName));
    return ToInt(ExitCode::Failure);
  }
  if (signals.raise) devices.RaiseSignalsWith(signals.raise);
  const auto ownBlockDevices = BlockDeviceClaimsOf(environment, options.common.emulate.has_value());
  HelperBlockDeviceClaims helpedBlockDevices(*ownBlockDevices, devices);
  BlockDeviceClaims& blockDevices =
      machine && machine->blockDevices ? *machine->blockDevices : helpedBlockDevices;
  const DeviceImages deviceImages(images.Resources(), devices.Emulated());
  // The watchdog's thread watches the program's own clock; a test's machine
  // brings a clock of its own, which only its thread may look at.
  CliStack stack(clock, devices.Driver(), console, debug, deviceImages,
                 {.progress = options.json ? ProgressOutput::Err : ProgressOutput::Out,
                  .outputLock = machine ? nullptr : &outputLock,
                  .locking = &devices.Locking()});
  authorisation.Attach(stack.KeepAlive(), machine ? nullptr : &outputLock);
  CliEnvironment env{.options = options,
                     .context = stack.GetContext(),
                     .discovery = devices.Discovery(),
                     .console = console,
                     .stages = stack.Stages(),
                     .interruptions = signals.hold,
                     .locking = devices.Locking(),
                     .blockDevices = blockDevices,
                     .mountRoots = MountRootsOf(environment),
                     .checkMounts = ChecksDisks(environment, options.common.emulate.has_value()),
                     .stateDirectory = StateDirectory(environment.xdgStateHome, environment.home),
                     .imageFile = images.File(),
                     .emulated = devices.Emulated(),
                     .programVersion = std::string(version),
                     .deviceEvents = [&devices]() -> DeviceEvents& { return devices.Events(); },
                     .reuse = &stack.Reuse(),
                     .json = json};
  stack.Stages().Listen(ProgressEventsOf(options.command, json));
  const JobReport report = RunJob(env);
  if (const auto unfinished = devices.ReplayUnfinished()) {
    return EarlyError(console, json, error_code::kFailed, *unfinished);
  }
  if (!KeepEmulatedFlashes(console, devices)) {
    return ToInt(ExitCode::Failure);
  }
  if (options.dumpFlash && !report.device.empty() && !DumpFlash(console, devices, report.device, *options.dumpFlash)) {
    return ToInt(ExitCode::Failure);
  }
  return ToInt(report.code);
}

}  // namespace

int RunCliProgram(const std::vector<std::string>& args, Console& console, const ProcessEnvironment& environment,
                  std::string_view version, ProgramSignals signals, CliMachine* machine) {
  std::optional<JsonOutput> jsonOutput;
  if (AsksForJson(args)) jsonOutput.emplace(console.out);
  JsonOutput* json = jsonOutput ? &*jsonOutput : nullptr;
  CliOptions options;
  try {
    options = ParseCliOptions(args);
  } catch (const std::exception& error) {
    return UsageError(console, error.what(), json);
  }
  if (options.common.help) {
    console.out << CliUsage(options.command);
    return ToInt(ExitCode::Success);
  }
  if (options.common.version) {
    if (json != nullptr) {
      json->Result("version", {{"version", std::string(version)}});
    } else {
      console.out << kProgramName << " " << version << "\n";
    }
    return ToInt(ExitCode::Success);
  }
  if (options.dumpFlash && !options.common.emulate) return UsageError(console, "--dump-flash needs --emulate", json);
  try {
    return RunCommand(options, console, environment, version, signals, machine, json);
  } catch (const std::exception& error) {
    return EarlyError(console, json, error_code::kFailed, error.what());
  }
}

}  // namespace qfw::cli
