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
#include "app/process_environment.h"
#include "device/block_device_claims.h"
#include "device/clock.h"

namespace qfw::cli {

// The program's handling of stop signals, and how an emulated device's
// signal fault reaches it.
struct ProgramSignals {
  InterruptionHold& hold;
  std::function<void(int signal)> raise;
};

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
