/*
 * Parses the test driver's command line: words before the first "--" belong to the window
 * program's own parser, except "--wait" and its value, which the driver keeps, and each word after
 * "--" becomes one step. kStates is the one table that both ParseStep and StateName read, so a
 * state name accepted on the command line is the same name the driver prints.
 */
#include "e2e/window/driver_options.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace qfw::e2e {
namespace {

struct NamedState {
  std::string_view name;
  WindowState state;
};

// One row per WindowState enumerator; StateName depends on every enumerator having a row here.
constexpr std::array kStates{
    NamedState{"prompt", WindowState::Prompt},
    NamedState{"updated", WindowState::Updated},
    NamedState{"no-device", WindowState::NoDevice},
};

// "yes" sets pressYes alone; "see:NAME" looks NAME up in kStates, so "see:updated" gives state
// Updated with pressYes false. "see:" with no name, an unknown name or any other word throws.
DriverStep ParseStep(const std::string& word) {
  if (word == "yes") return {.pressYes = true};
  constexpr std::string_view kSee = "see:";
  if (word.starts_with(kSee)) {
    const std::string_view name = std::string_view(word).substr(kSee.size());
    const auto* const it = std::ranges::find(kStates, name, &NamedState::name);
    if (it != kStates.end()) return {.state = it->state};
  }
  throw std::invalid_argument("unknown step " + word + " (yes, see:prompt, see:updated or see:no-device)");
}

// A throw from std::stoi, for a non-number or a value beyond int, is folded into used = 0 so that
// every bad value gets the same message. "12x" stops with used 2 of 3 and fails, and "0" or "-5"
// fail on the value.
std::chrono::seconds ParseSeconds(const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value <= 0) throw std::invalid_argument("--wait needs a number of seconds above 0");
  return std::chrono::seconds{value};
}

}  // namespace

DriverOptions ParseDriverOptions(const std::vector<std::string>& args) {
  DriverOptions options;
  std::vector<std::string> program;
  auto arg = args.begin();
  // Everything after the first "--" is steps; an option word after it would be parsed as a step
  // and rejected.
  for (; arg != args.end() && *arg != "--"; ++arg) {
    if (*arg == "--wait") {
      if (std::next(arg) == args.end()) throw std::invalid_argument("--wait needs a value");
      options.wait = ParseSeconds(*++arg);
    } else {
      program.push_back(*arg);
    }
  }
  // Missing "--" and an empty step list are told apart so the user learns which one is wrong.
  if (arg == args.end()) throw std::invalid_argument("no steps: give them after --");
  for (++arg; arg != args.end(); ++arg) options.steps.push_back(ParseStep(*arg));
  if (options.steps.empty()) throw std::invalid_argument("no steps after --");
  // The program's options are parsed only after the steps, so a bad step is reported before a bad
  // program option.
  options.program = ParseEntryOptions(program);
  if (options.program.list || options.program.demoDir) {
    throw std::invalid_argument("--list and --demo are not for the driver: it opens the window itself");
  }
  return options;
}

std::string DriverUsage() {
  return "Usage: qfw-e2e-window [--wait SECONDS] [qfwupdate options] -- STEP...\n"
         "Opens the update window (QT_QPA_PLATFORM=offscreen needs no display) and takes\n"
         "the steps in the user's place; a test program, never installed.\n"
         "  yes          click YES\n"
         "  see:STATE    wait (up to --wait, 60 s) until the window shows STATE: prompt,\n"
         "               updated or no-device\n"
         "Prints each change of the window's visible texts, each message box (accepted at\n"
         "once) and each udev device event, with the monotonic clock's time in seconds.\n"
         "Exit status 0 when every step was taken, 1 when a state did not come.\n";
}

// The lookup cannot miss, since kStates has a row for each of the three states.
std::string StateName(WindowState state) {
  const auto* const it = std::ranges::find(kStates, state, &NamedState::state);
  return std::string(it->name);
}

}  // namespace qfw::e2e
