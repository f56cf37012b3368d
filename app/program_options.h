#pragma once
// The command line every program of this project understands.

#include <optional>
#include <string>
#include <vector>

#include "helper/helper_mode.h"

namespace qfw {

struct ProgramOptions {
  std::optional<std::string> emulate;  // scenario file
  std::optional<std::string> trace;    // trace file
  std::optional<std::string> record;   // recording of the requests and their answers
  std::optional<std::string> replay;   // answer the requests from this recording
  bool keepSerials = false;            // the recording and the capture keep serial numbers
  bool verbose = false;
  bool requireSigned = false;  // refuse a firmware archive no trusted signer signed
  // --helper: when requests go through the privileged helper.
  helper::HelperMode helper = helper::HelperMode::Auto;
  bool help = false;
  bool version = false;
  std::vector<std::string> arguments;  // everything that is not an option
};

// Throws std::invalid_argument with a message for the user on a bad line.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

// One common option for a help text: its names and value, and what it does.
struct OptionHelp {
  std::string names;  // "--emulate SCENARIO.json"
  std::string text;   // one paragraph; the help text wraps it
  bool requests = false;  // it concerns the requests sent to devices
};
std::vector<OptionHelp> CommonOptionRows();

}  // namespace qfw
