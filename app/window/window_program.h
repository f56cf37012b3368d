#pragma once
// The program with its window: the application object, the host services,
// the device side, the main window and its hot-plug source, then the event
// loop (or the demonstration).

#include <functional>

#include "app/window/entry_options.h"
#include "device/interruption_hold.h"

namespace qfw {

// argc and argv go to the application object. stops: the program's stop
// signals, held during a run; raise sends one (an emulated device's signal
// fault). Returns the exit code.
int RunWindowProgram(int& argc, char** argv, const EntryOptions& options, InterruptionHold& stops,
                     std::function<void(int signal)> raise);

}  // namespace qfw
