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
#include "device/block_device_claims.h"
#include "device/clock.h"

namespace qfw::cli {

// What the program takes from its process environment.
struct ProcessEnvironment {
  std::optional<std::string> xdgStateHome;  // XDG_STATE_HOME
  std::optional<std::string> home;          // HOME
  // QFWUPDATE_SYSFS_ROOT, QFWUPDATE_MOUNTS, QFWUPDATE_SWAPS and
  // QFWUPDATE_DEV_ROOT: where the check that a bridge's disk is not in use
  // looks instead of /sys, /proc/self/mounts, /proc/swaps and /dev.
  // Emulated devices are checked only when a sysfs root is given; their
  // dev root holds stand-ins (emulator/stand_in_block_devices.h).
  std::optional<std::string> sysfsRoot;
  std::optional<std::string> mountsFile;
  std::optional<std::string> swapsFile;
  std::optional<std::string> devRoot;
  // QFWUPDATE_LOCK_DIR: the folder of the bridge locks instead of /run/lock.
  std::optional<std::string> lockFolder;
  // QFWUPDATE_HELPER_COMMAND: the launcher and helper to start instead of
  // pkexec and the installed helper (words separated by spaces).
  std::optional<std::string> helperCommand;
};

// The program's handling of stop signals, and how an emulated device's
// signal fault reaches it.
struct ProgramSignals {
  InterruptionHold& hold;
  std::function<void(int signal)> raise;
};

ProcessEnvironment ReadProcessEnvironment();

// Test doubles for the machine: its devices (real ones, not emulated), its
// clock, and what holds the block devices of its disks (nullptr: the
// kernel is asked).
struct CliMachine {
  MachineDevices devices;
  Clock& clock;
  BlockDeviceClaims* blockDevices = nullptr;
};

// machine: nullptr for the machine the program runs on.
int RunCliProgram(const std::vector<std::string>& args, Console& console, const ProcessEnvironment& environment,
                  std::string_view version, ProgramSignals signals, CliMachine* machine = nullptr);

}  // namespace qfw::cli
