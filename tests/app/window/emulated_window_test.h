#pragma once
// A fixture for tests of the window on an emulated machine in virtual time:
// the host (manual clock, recording debug output, counting pump, the
// embedded resources), the window's timers on that clock, and the device
// side of one of the emulator's example scenarios: its bus, driver,
// discovery and device events, which the device stack carries as the
// machine's own. MessageBoxType is the message box the test wants to look
// at.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/device_stack.h"
#include "app/window/fw_tool_window.h"
#include "device/context.h"
#include "device/progress.h"
#include "device/transport.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_device_events.h"
#include "emulator/emulated_discovery.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/scenario.h"
#include "resources/family13_image.h"
#include "resources/embedded_resources.h"
#include "tests/app/workflow/manual_timer_service.h"
#include "tests/support/fake_host.h"
#include "tests/support/temporary_folder.h"

namespace qfw::test {

template <typename MessageBoxType>
class EmulatedWindowTest : public testing::Test {
 protected:
  // Replaces the machine by the example scenario of that file name; the
  // test then opens its window on Ctx() and stack_->Discovery().
  void LoadScenario(const std::string& name) {
    window_.reset();
    stack_.reset();
    machine_.reset();
    const emu::Scenario scenario = emu::LoadScenario(std::string(QFW_SCENARIO_DIR) + "/" + name, {.embeddedImage = Family13ImageCopy});
    machine_ = std::make_unique<EmulatedMachine>(clock_);
    emu::Install(scenario, machine_->bus);
    stack_ = std::make_unique<DeviceStack>(
        DeviceStackOptions{.machine = &machine_->devices, .lockFolder = lockFolder_.Path()}, clock_, debug_);
    transport_ = std::make_unique<Transport>(stack_->Driver());
    context_ = std::make_unique<Context>(Context{*transport_, host_});
  }
  Context& Ctx() { return *context_; }
  emu::EmulatedBus& Bus() { return machine_->bus; }

  struct EmulatedMachine {
    explicit EmulatedMachine(Clock& clock) : bus(clock), events(bus, clock) {}
    emu::EmulatedBus bus;
    emu::EmulatedPassThrough driver{bus};
    emu::EmulatedDiscovery discovery{bus};
    emu::EmulatedDeviceEvents events;
    MachineDevices devices{driver, discovery, &events};
  };

  TemporaryFolder lockFolder_;  // the bridge locks of this test's machine alone
  ManualClock clock_;
  MessageBoxType messages_;
  RecordingDebugOutput debug_;
  CountingPump pump_;
  NullProgress progress_;
  EmbeddedResources resources_;
  test::MemoryFileStore files_;
  Host host_{clock_, messages_, debug_, pump_, progress_, resources_, files_};
  ManualTimerService timers_{clock_};
  std::unique_ptr<EmulatedMachine> machine_;
  std::unique_ptr<DeviceStack> stack_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<Context> context_;
  std::unique_ptr<TQ61xFwTool> window_;
};

}  // namespace qfw::test
