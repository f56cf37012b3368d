// qfw-e2e-window: the update window on this machine's devices, offscreen,
// with a driver in the user's place (see driver_options.h). A test program
// of the end-to-end guest: it is never installed, and it is the only way
// anything answers YES by itself on a real device.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/window/window_program.h"
#include "e2e/window/driver_options.h"
#include "e2e/window/window_script.h"
#include "platform/signal_hold.h"

int main(int argc, char** argv) {
  // First, before any thread starts: they inherit the blocked stop signals.
  qfw::SignalHold stops;
  qfw::e2e::DriverOptions options;
  try {
    options = qfw::e2e::ParseDriverOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "qfw-e2e-window: " << error.what() << "\n" << qfw::e2e::DriverUsage();
    return 2;
  }
  const bool realDevices = !options.program.common.emulate;
  int qtArgc = 1;
  return qfw::RunWindowProgram(qtArgc, argv, options.program, stops, [&stops](int signal) { stops.Deliver(signal); },
                               [&](qfw::TQ61xFwTool& window) {
                                 qfw::e2e::WindowScript script(window, std::cout, realDevices);
                                 return script.Run(options.steps, options.wait);
                               });
}
