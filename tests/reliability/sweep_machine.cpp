/*
 * Sets up and drives the SweepMachine. The constructor loads the setup's resources, adds the
 * configured device to the emulated bus and turns each bus attach or detach into a device-change
 * message for the workflow. Heal swaps the device for a fault-free copy at a new path that carries
 * over its flash and ROM contents. PassTime advances the manual clock in fixed steps, polling the
 * bus and firing due timers into the workflow at each step.
 */
#include "tests/reliability/sweep_machine.h"

#include <algorithm>

#include "device/device_events.h"

namespace qfw::test {
namespace {

constexpr std::chrono::milliseconds kTimeStep{50};

}  // namespace

SweepMachine::SweepMachine(const MachineSetup& setup, RunLimits limits)
    : injector(emulated, clock, limits), setup_(setup) {
  for (const ResourceEntry& entry : setup_.resources) resources.Add(entry.type, entry.name, entry.bytes);
  device_ = &bus.Add(setup_.device);
  bus.SetListener([this](const std::string&, bool attached) {
    workflow.WMDeviceChange(attached ? kDeviceArrival : kDeviceRemoveComplete);
  });
}

emu::EmulatedBridge& SweepMachine::Heal() {
  emu::DeviceConfig config = setup_.device;
  config.path = setup_.device.path + "-replugged" + std::to_string(++heals_);
  config.cdromPath.reset();
  config.attached = false;
  config.faults = {};
  const auto flash = device_->Flash().Contents();
  config.flash.contents.assign(flash.begin(), flash.end());
  if (const emu::ParallelRom* rom = device_->Rom(); rom != nullptr && config.rom) {
    const auto romBytes = rom->Contents();
    config.rom->contents.assign(romBytes.begin(), romBytes.end());
  }
  injector.Disarm();
  // The old path is unplugged before the copy is added and plugged, so the listener reports the
  // removal first and the arrival second.
  bus.Unplug(DevicePath());
  device_ = &bus.Add(std::move(config));
  bus.Plug(DevicePath());
  return *device_;
}

void SweepMachine::PassTime(std::chrono::milliseconds total) {
  // Time passes in whole steps rounded up: a total of 120 ms runs three steps, so 150 ms of
  // virtual time passes.
  for (std::chrono::milliseconds passed{0}; passed < total; passed += kTimeStep) {
    clock.Advance(kTimeStep);
    bus.Poll();
    RunDueTimers();
  }
}

void SweepMachine::RunDueTimers() {
  timers.FireDue([this](int id) { workflow.WMTimer(id); });
}

}  // namespace qfw::test
