#pragma once
// qfwupdate-cli from its command line to its exit code, on the real machine
// or on an emulated one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/console.h"
#include "device/interruption_hold.h"
#include "app/device_stack.h"
#include "device/clock.h"

namespace qfw::cli {

// What the program takes from its process environment.
struct ProcessEnvironment {
  std::optional<std::string> xdgStateHome;  // XDG_STATE_HOME
  std::optional<std::string> home;          // HOME
  // QFWUPDATE_SYSFS_ROOT and QFWUPDATE_MOUNTS: where the mount check looks
  // instead of /sys and /proc/self/mounts. Emulated devices are checked
  // only when a sysfs root is given.
  std::optional<std::string> sysfsRoot;
  std::optional<std::string> mountsFile;
  // QFWUPDATE_LOCK_DIR: the folder of the bridge locks instead of /run/lock.
  std::optional<std::string> lockFolder;
};

// The program's handling of stop signals, and how an emulated device's
// signal fault reaches it.
struct ProgramSignals {
  InterruptionHold& hold;
  std::function<void(int signal)> raise;
};

ProcessEnvironment ReadProcessEnvironment();

// Test doubles for the machine: its devices (real ones, not emulated) and
// its clock.
struct CliMachine {
  MachineDevices devices;
  Clock& clock;
};

// machine: nullptr for the machine the program runs on.
int RunCliProgram(const std::vector<std::string>& args, Console& console, const ProcessEnvironment& environment,
                  std::string_view version, ProgramSignals signals, CliMachine* machine = nullptr);

}  // namespace qfw::cli
