#include "app/device_stack.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "app/trace_file.h"
#include "device/diagnostic_pass_through.h"
#include "device/trace_pass_through.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_discovery.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/scenario.h"
#include "platform/lock_folder.h"
#include "platform/sg_pass_through.h"
#include "platform/sysfs_discovery.h"
#include "resources/family13_image.h"

namespace qfw {

DeviceStackOptions WindowDeviceOptions(const std::optional<std::string>& scenario,
                                       const std::optional<std::string>& trace) {
  const char* folder = std::getenv("QFWUPDATE_LOCK_DIR");
  return {.scenario = scenario,
          .trace = trace,
          .traceReport = [](const std::string& problem) { std::cerr << "qfwupdate: " << problem << "\n"; },
          .lockFolder = folder != nullptr && *folder != '\0' ? folder : kLockFolder,
          .holder = ThisProcessAsHolder("qfwupdate"),
          .lockWait = kWindowLockWait};
}

DeviceStack::DeviceStack(const DeviceStackOptions& options, Clock& clock, DebugOutput& debug) {
  if (options.scenario) {
    const emu::Scenario scenario = emu::LoadScenario(*options.scenario, {.embeddedImage = Family13ImageCopy});
    bus_ = std::make_unique<emu::EmulatedBus>(clock);
    emu::Install(scenario, *bus_);
    base_ = std::make_unique<emu::EmulatedPassThrough>(*bus_);
    discovery_ = std::make_unique<emu::EmulatedDiscovery>(*bus_);
  } else if (options.machine) {
    machine_ = options.machine;
  } else {
    base_ = std::make_unique<SgPassThrough>();
    discovery_ = std::make_unique<SysfsDiscovery>();
  }
  PassThrough* top = machine_ ? &machine_->driver : base_.get();
  if (options.trace) {
    try {
      trace_ = std::make_unique<TraceFile>(*options.trace);
    } catch (const NewFileError& error) {
      throw std::runtime_error(std::string(error.what()) + "\nNothing was written.");
    }
    traceReport_ = options.traceReport;
    tracer_ = std::make_unique<TracePassThrough>(*top, trace_->Stream());
    top = tracer_.get();
  }
  diagnostics_ = std::make_unique<DiagnosticPassThrough>(*top, debug);
  // A request refused for the lock never reached a device: it is neither
  // traced nor diagnosed.
  locks_ = std::make_unique<LockFolder>(options.lockFolder, options.holder);
  locking_ = std::make_unique<LockingPassThrough>(*diagnostics_, Discovery(), *locks_, clock, options.lockWait,
                                                  options.lockNotice);
}

DeviceStack::~DeviceStack() {
  if (!trace_) return;
  const auto problem = trace_->Finish();
  if (problem && traceReport_) traceReport_(*problem);
}

}  // namespace qfw
