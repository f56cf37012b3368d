/*
 * Assembles the chain that every request passes through. The base is an emulated bus, a given
 * machine's driver, or real SG access routed through a helper. Replay, recorder and tracer wrap it
 * in that order when asked for, then diagnostics, with the lock layer outermost. Discovery and
 * device events follow the same choice of base. The destructor finishes the recording and trace
 * files and reports replay requests left unanswered, unless ReplayUnfinished has already handed
 * them out.
 */
#include "app/device_stack.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "app/emulated_session_locks.h"
#include "app/helper_command.h"
#include "app/recording_file.h"
#include "app/request_recorder.h"
#include "app/request_replay.h"
#include "app/trace_file.h"
#include "device/candidate_paths.h"
#include "device/diagnostic_pass_through.h"
#include "device/trace_pass_through.h"
#include "emulator/bus_follower.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_device_events.h"
#include "emulator/emulated_discovery.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/scenario.h"
#include "helper/helper_pass_through.h"
#include "helper/helper_routing.h"
#include "platform/lock_folder.h"
#include "platform/node_access.h"
#include "platform/sg_pass_through.h"
#include "platform/sysfs_discovery.h"
#include "platform/udev_device_events.h"
#include "resources/family13_image.h"

namespace qfw {

// Maps the program's options onto stack options. Trace problems, replay divergences and helper
// start failures are written to stderr with the "qfwupdate: " prefix. The lock folder comes from
// the environment, else kLockFolder.
DeviceStackOptions WindowDeviceOptions(const ProgramOptions& options, const ProcessEnvironment& environment) {
  return {.scenario = options.emulate,
          .trace = options.trace,
          .traceReport = [](const std::string& problem) { std::cerr << "qfwupdate: " << problem << "\n"; },
          .record = options.record,
          .replay = options.replay,
          .keepSerials = options.keepSerials,
          .program = std::string("qfwupdate ") + QFW_VERSION,
          .replayStop =
              [](const std::string& divergence) {
                std::cerr << "qfwupdate: " << divergence << "\n" << std::flush;
                // std::_Exit skips destructors and atexit handlers, so the process stops on the
                // spot. The explicit flush makes sure the divergence message is written first.
                std::_Exit(EXIT_FAILURE);
              },
          .lockFolder = environment.lockFolder.value_or(kLockFolder),
          .holder = ThisProcessAsHolder("qfwupdate"),
          .lockWait = kWindowLockWait,
          .helper = {.mode = options.helper,
                     .command = HelperCommand(environment.helperCommand),
                     .failed = [](const std::string& failure) {
                       std::cerr << "qfwupdate: " << HelperStartFailureText(failure, "qfwupdate") << "\n";
                     }}};
}

DeviceStack::DeviceStack(const DeviceStackOptions& options, Clock& clock, DebugOutput& debug)
    : clock_(clock), deviceEventsSource_(options.deviceEventsSource) {
  // Exactly one base is chosen: a scenario wins over a given machine, and a machine wins over real
  // devices.
  if (options.scenario) {
    const emu::Scenario scenario = emu::LoadScenario(*options.scenario, {.embeddedImage = Family13ImageCopy});
    bus_ = std::make_unique<emu::EmulatedBus>(clock);
    emu::Install(scenario, *bus_);
    discovery_ = std::make_unique<emu::EmulatedDiscovery>(*bus_);
    if (options.helper.mode == helper::HelperMode::Always) {
      // The installed helper serves the machine's real devices: requests
      // meant for emulated ones must never reach them.
      if (options.helper.command == HelperCommand(std::nullopt)) {
        throw std::runtime_error(
            "--helper always with --emulate needs a helper that emulates the same scenario "
            "(QFWUPDATE_HELPER_COMMAND); the installed helper serves real devices only.\nNothing was sent.");
      }
      helper_ = std::make_unique<helper::HelperPassThrough>(options.helper.command);
      // BusFollower pairs the helper's pass-through with the emulated bus.
      base_ = std::make_unique<emu::BusFollower>(*helper_, *bus_);
    } else {
      base_ = std::make_unique<emu::EmulatedPassThrough>(*bus_);
    }
  } else if (options.machine) {
    // A given machine supplies its own driver as the base. This branch sets neither discovery_ nor
    // base_.
    machine_ = options.machine;
  } else {
    direct_ = std::make_unique<SgPassThrough>();
    helper_ = std::make_unique<helper::HelperPassThrough>(options.helper.command);
    auto routing = std::make_unique<helper::HelperRouting>(
        *direct_, *helper_,
        helper::RoutingSettings{.mode = options.helper.mode,
                                .root = RunningAsRoot(),
                                .accessDenied = NodeAccessDenied,
                                .starting = options.helper.starting,
                                .started = options.helper.started,
                                .failed = options.helper.failed});
    // The raw pointer is taken before ownership moves into base_, so StartHelperIfNeeded can still
    // reach the routing.
    routing_ = routing.get();
    base_ = std::move(routing);
    discovery_ = std::make_unique<SysfsDiscovery>();
  }
  helperSettings_ = options.helper;
  // top is always the layer the next wrapper takes as its inner pass-through. Each optional layer
  // below replaces it.
  PassThrough* top = machine_ ? &machine_->driver : base_.get();
  traceReport_ = options.traceReport;
  if (options.replay) {
    Recording recording;
    try {
      // A recording that fails to load ends construction before any request is sent.
      recording = LoadRecording(*options.replay);
    } catch (const RecordingError& error) {
      throw std::runtime_error("cannot replay " + *options.replay + ": " + error.what() + "\nNothing was sent.");
    }
    // A recording of real devices replays as real devices: the program
    // decides as it did then (a stand-in image is no image for them).
    replayOfRealDevices_ = !recording.header.emulated;
    // Replay sits directly on the base, so a recorder and a tracer added after it see the replayed
    // answers.
    replay_ = std::make_unique<RequestReplay>(std::move(recording), top, clock, options.replayStop);
    top = replay_.get();
  }
  if (options.record) {
    try {
      recording_ = std::make_unique<RecordingFile>(*options.record);
    } catch (const NewFileError& error) {
      throw std::runtime_error(std::string(error.what()) + "\nNothing was written.");
    }
    recorder_ = std::make_unique<RequestRecorder>(*top, Discovery(), clock, *recording_, options.program,
                                                  Emulated(), options.keepSerials);
    // The recorder is given Emulated() and the discovery, and wraps replay when both options are
    // set.
    top = recorder_.get();
  }
  if (options.trace) {
    try {
      trace_ = std::make_unique<TraceFile>(*options.trace);
    } catch (const NewFileError& error) {
      throw std::runtime_error(std::string(error.what()) + "\nNothing was written.");
    }
    tracer_ = std::make_unique<TracePassThrough>(*top, trace_->Stream());
    top = tracer_.get();
  }
  diagnostics_ = std::make_unique<DiagnosticPassThrough>(*top, debug);
  // A request refused for the lock never reached a device: it is neither
  // traced nor diagnosed.
  locks_ = std::make_unique<LockFolder>(options.lockFolder, options.holder);
  // An emulated scenario substitutes EmulatedSessionLocks, which wrap the folder locks for that
  // scenario.
  BridgeLocks* locks = locks_.get();
  if (options.scenario) {
    sessionLocks_ = std::make_unique<EmulatedSessionLocks>(*locks_, *options.scenario);
    locks = sessionLocks_.get();
  }
  locking_ = std::make_unique<LockingPassThrough>(*diagnostics_, Discovery(), *locks, clock, options.lockWait,
                                                  options.lockNotice);
}

// Events are built lazily and cached in events_. A machine's own events are returned without
// caching. A bus gives emulated events. Real devices try udev first and tell deviceEventsSource_
// either nullopt or the failure reason. Anything left over, including a machine without events,
// falls back to polling.
DeviceEvents& DeviceStack::Events() {
  if (events_) return *events_;
  if (machine_ != nullptr && machine_->events != nullptr) return *machine_->events;
  if (bus_) {
    events_ = std::make_unique<emu::EmulatedDeviceEvents>(*bus_, clock_);
  } else if (machine_ == nullptr) {
    std::string why;
    events_ = UdevDeviceEvents::Open(why);
    if (deviceEventsSource_) deviceEventsSource_(events_ ? std::nullopt : std::optional<std::string>(why));
  }
  if (!events_) events_ = std::make_unique<PolledDeviceEvents>(clock_);
  return *events_;
}

// Only an emulated bus takes the raiser; otherwise the call does nothing.
void DeviceStack::RaiseSignalsWith(std::function<void(int signal)> raise) {
  if (bus_) bus_->SetSignalRaiser(std::move(raise));
}

// Returns nullopt when no bus exists or no emulated bridge has that path.
std::optional<std::span<const std::uint8_t>> DeviceStack::EmulatedFlash(const std::string& path) {
  emu::EmulatedBridge* bridge = bus_ ? bus_->Find(path) : nullptr;
  if (bridge == nullptr) return std::nullopt;
  return bridge->Flash().Contents();
}

// Only bridges whose configuration names a keptIn place are listed, together with their current
// flash contents.
std::vector<DeviceStack::KeptFlash> DeviceStack::KeptFlashes() const {
  std::vector<KeptFlash> kept;
  if (!bus_) return kept;
  for (const emu::EmulatedBridge* device : bus_->Devices()) {
    if (device->Config().flash.keptIn.empty()) continue;
    kept.push_back({device->Config().path, device->Config().flash.keptIn, device->Flash().Contents()});
  }
  return kept;
}

std::optional<std::string> DeviceStack::StartHelperIfNeeded() {
  if (routing_ != nullptr) {
    NullDebugOutput quiet;
    // With routing, Prepare gets every candidate path, with debug output silenced during the scan.
    // Without routing, a helper alone is started directly, and a failure goes to the failed
    // callback.
    routing_->Prepare(FindCandidatePaths(Discovery(), quiet, kEveryCandidate).paths);
  } else if (helper_ && !helper_->Start() && helperSettings_.failed) {
    helperSettings_.failed(*helper_->StartFailure());
  }
  return helper_ ? helper_->StartFailure() : std::nullopt;
}

std::optional<BlockDeviceProbe> DeviceStack::ProbeThroughHelper(const std::string& name) {
  if (!helper_ || !helper_->Running()) return std::nullopt;
  return helper_->Probe(name);
}

// Marks the unanswered requests as told, so the destructor does not report them a second time.
std::optional<std::string> DeviceStack::ReplayUnfinished() {
  unfinishedReplayTold_ = true;
  return replay_ ? replay_->Unanswered() : std::nullopt;
}

// The recording and trace are finished in that order, and each problem goes to traceReport_ when
// one is set.
DeviceStack::~DeviceStack() {
  if (replay_ && !unfinishedReplayTold_ && traceReport_) {
    if (const auto unfinished = replay_->Unanswered()) traceReport_(*unfinished);
  }
  if (recording_) {
    const auto problem = recording_->Finish();
    if (problem && traceReport_) traceReport_(*problem);
  }
  if (!trace_) return;
  const auto problem = trace_->Finish();
  if (problem && traceReport_) traceReport_(*problem);
}

}  // namespace qfw
