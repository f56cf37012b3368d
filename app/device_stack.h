#pragma once
// The device side of one program run: the machine's real devices (SG_IO,
// sysfs and udev) or an emulated machine from a scenario file, with the
// optional trace file and the diagnostics of failed requests, and on top
// the bridge locks that keep other programs' requests off the bridges this
// one works with (emulated bridges are locked by their emulated USB port).
// A program gets its driver, its discovery and its hot-plug events here,
// whichever machine they come from.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/process_environment.h"
#include "device/block_device_claims.h"
#include "device/debug_output.h"
#include "device/device_events.h"
#include "device/discovery.h"
#include "device/pass_through.h"
#include "device/bridge_lock.h"
#include "device/clock.h"
#include "device/locking_pass_through.h"
#include "app/program_options.h"
#include "helper/helper_mode.h"

namespace qfw {
namespace emu {
class EmulatedBus;
}
namespace helper {
class HelperPassThrough;
class HelperRouting;
}  // namespace helper

// Test doubles for the machine's own devices, in place of SG_IO, sysfs and
// udev; they count as real devices, not emulated ones.
struct MachineDevices {
  PassThrough& driver;
  DeviceDiscovery& discovery;
  DeviceEvents* events = nullptr;  // nothing: no hot-plug events, callers look again on the clock
};

class TraceFile;
class RecordingFile;
class RequestReplay;

// The privileged helper below the real devices' driver (see
// helper/helper_routing.h). With a scenario only `always` uses it.
struct HelperSettings {
  helper::HelperMode mode = helper::HelperMode::Never;
  std::vector<std::string> command;  // the launcher and the helper
  // Hear that the helper is being started (an authentication prompt may
  // follow), that the start is over, and why it could not be started.
  std::function<void()> starting;
  std::function<void()> started;
  std::function<void(const std::string& failure)> failed;
};

struct DeviceStackOptions {
  std::optional<std::string> scenario;  // emulate this scenario file
  std::optional<std::string> trace;     // write the trace here: a new file, named when the stack goes
  // Hears at the end what kept the trace (or the recording) from being
  // whole or saved, and a replay that the program left unfinished.
  std::function<void(const std::string&)> traceReport;
  std::optional<std::string> record;  // write the recording here: a new file, written as requests complete
  std::optional<std::string> replay;  // answer the requests from this recording (with a scenario)
  bool keepSerials = false;           // the recording keeps the serial numbers
  std::string program;                // the program and its version, for the recording
  // Hears the replay stop at a request that is not the recorded one, before
  // the request throws ReplayDivergence.
  std::function<void(const std::string&)> replayStop;
  MachineDevices* machine = nullptr;    // without a scenario: these devices, not SG_IO and sysfs
  // The bridge locks: their folder, this program as others are to see it
  // ("qfwupdate-cli (pid 4242)"), how long a lock held elsewhere is waited
  // for, and who hears about such a wait.
  std::filesystem::path lockFolder = "/run/lock";
  std::string holder;
  std::chrono::milliseconds lockWait{0};
  LockingPassThrough::WaitNotice lockNotice;
  HelperSettings helper;
  // Hears where the machine's hot-plug events come from, when they are
  // first asked for: from udev (nothing), or not at all and why (callers
  // then look again on the clock).
  std::function<void(std::optional<std::string> whyNone)> deviceEventsSource;
};

// The window program's device side: its lock waits stay below 2 s, so that
// the window, which shows nothing while a device works, never seems to hang
// on one; the lock folder is QFWUPDATE_LOCK_DIR when given; trouble with the
// trace is told on standard error.
inline constexpr std::chrono::milliseconds kWindowLockWait{1500};
// The helper is used as --helper says (auto: when the user may not open a
// bridge's node); QFWUPDATE_HELPER_COMMAND replaces pkexec and the installed
// helper. Its trouble is told on standard error.
// A replay that stops ends the program with status 1.
DeviceStackOptions WindowDeviceOptions(const ProgramOptions& options, const ProcessEnvironment& environment);

class DeviceStack {
 public:
  // Throws std::runtime_error (a scenario error included) with a message
  // for the user when the scenario or the trace file cannot be used (a
  // trace name that is taken among them).
  DeviceStack(const DeviceStackOptions& options, Clock& clock, DebugOutput& debug);
  // Gives the trace its name, and tells the report what went wrong with it
  // and with the recording.
  ~DeviceStack();
  DeviceStack(const DeviceStack&) = delete;
  DeviceStack& operator=(const DeviceStack&) = delete;

  PassThrough& Driver() { return *locking_; }
  LockingPassThrough& Locking() { return *locking_; }
  DeviceDiscovery& Discovery() { return machine_ ? machine_->discovery : *discovery_; }
  // Devices that come and go: udev's events, the emulated machine's, or
  // none (a machine without udev; deviceEventsSource hears why). Opened when
  // first asked for.
  DeviceEvents& Events();
  // Whether the program is to treat the devices as emulated ones: true on an
  // emulated machine, except in the replay of a recording of real devices.
  bool Emulated() const { return bus_ != nullptr && !replayOfRealDevices_; }
  // With a replay: what is wrong when the program sent fewer requests than
  // the recording holds; nothing otherwise. Asked once, it is not told again
  // when the stack goes (to the trace's report, otherwise).
  std::optional<std::string> ReplayUnfinished();

  // Of an emulated machine only; nothing, or no effect, on real devices.
  // A device whose scenario has it send a stop signal sends it through
  // raise instead of to this process.
  void RaiseSignalsWith(std::function<void(int signal)> raise);
  // The flash of the emulated device at path, as it is now.
  std::optional<std::span<const std::uint8_t>> EmulatedFlash(const std::string& path);
  // The emulated flashes that the scenario keeps in files, as they are now.
  struct KeptFlash {
    std::string device;
    std::filesystem::path file;
    std::span<const std::uint8_t> contents;
  };
  std::vector<KeptFlash> KeptFlashes() const;

  // Before the first scan: starts the helper when its mode asks for it, or
  // (auto) when this ordinary user may not open one of the candidate nodes.
  // A request refused for lack of permission later (a device plugged in
  // afterwards) starts it as well.
  // The reason, when the helper was wanted and could not be started.
  std::optional<std::string> StartHelperIfNeeded();
  // Asks the running helper whether the kernel holds a bridge's block
  // device; nothing when no helper runs.
  std::optional<BlockDeviceProbe> ProbeThroughHelper(const std::string& name);

 private:
  Clock& clock_;
  std::unique_ptr<emu::EmulatedBus> bus_;
  MachineDevices* machine_ = nullptr;
  std::unique_ptr<PassThrough> direct_;
  std::unique_ptr<helper::HelperPassThrough> helper_;
  std::unique_ptr<PassThrough> base_;
  helper::HelperRouting* routing_ = nullptr;  // base_, when it routes between direct_ and helper_
  HelperSettings helperSettings_;
  std::unique_ptr<DeviceDiscovery> discovery_;
  std::unique_ptr<TraceFile> trace_;
  std::function<void(const std::string&)> traceReport_;
  std::unique_ptr<PassThrough> tracer_;
  std::unique_ptr<RequestReplay> replay_;
  bool replayOfRealDevices_ = false;
  bool unfinishedReplayTold_ = false;
  std::unique_ptr<RecordingFile> recording_;
  std::unique_ptr<PassThrough> recorder_;
  std::unique_ptr<PassThrough> diagnostics_;
  std::unique_ptr<BridgeLocks> locks_;
  std::unique_ptr<BridgeLocks> sessionLocks_;  // an emulated machine's, over locks_
  std::unique_ptr<LockingPassThrough> locking_;
  std::function<void(std::optional<std::string>)> deviceEventsSource_;
  std::unique_ptr<DeviceEvents> events_;
};

}  // namespace qfw
