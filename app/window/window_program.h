#pragma once
// The program with its window: the application object, the host services,
// the device side, the main window and its hot-plug source, then the event
// loop (or the demonstration).

#include <functional>

#include "app/window/entry_options.h"
#include "device/interruption_hold.h"

namespace qfw {

class TQ61xFwTool;

// Takes the place of the user and the event loop in a test of the whole
// program: called with the window built (its first scan done, not yet
// shown) and its hot-plug source listening; what it returns is the exit
// code.
using WindowDriver = std::function<int(TQ61xFwTool& window)>;

// argc and argv go to the application object. stops: the program's stop
// signals, held during a run; raise sends one (an emulated device's signal
// fault). driver, when given, runs instead of the event loop; the
// program itself gives none. Returns the exit code.
int RunWindowProgram(int& argc, char** argv, const EntryOptions& options, InterruptionHold& stops,
                     std::function<void(int signal)> raise, const WindowDriver& driver = {});

}  // namespace qfw
