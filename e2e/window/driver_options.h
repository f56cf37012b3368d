#pragma once
// The command line of qfw-e2e-window: the window program's own options,
// then "--" and the steps that the driver takes in the user's place.
//
//   qfw-e2e-window [--wait SECONDS] [program options] -- STEP...
//
// STEP is "yes" (click YES) or "see:STATE", which waits until the window
// shows STATE: "prompt" (the question with YES and NO), "updated" (the
// already-updated message) or "no-device" (the no-device message).

#include <chrono>
#include <string>
#include <vector>

#include "app/window/entry_options.h"

namespace qfw::e2e {

enum class WindowState { Prompt, Updated, NoDevice };

struct DriverStep {
  bool pressYes = false;          // click YES; otherwise wait for state
  WindowState state = WindowState::Prompt;
};

struct DriverOptions {
  EntryOptions program;
  std::vector<DriverStep> steps;
  std::chrono::seconds wait{60};  // for each "see" step
};

// Throws std::invalid_argument with a message on a bad line.
DriverOptions ParseDriverOptions(const std::vector<std::string>& args);

std::string DriverUsage();

// The state's name on the command line and in the driver's output.
std::string StateName(WindowState state);

}  // namespace qfw::e2e
