#pragma once
// The command line of qfwupdate-cli: a command word, its options, and the
// options every program of this project understands.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_options.h"

namespace qfw::cli {

enum class Command { None, List, Update, Backup, Restore, Info, Verify, History, Capture };

inline constexpr std::chrono::seconds kDefaultReattachWait{30};

struct CliOptions {
  ProgramOptions common;
  Command command = Command::None;
  std::vector<std::string> operands;                         // after the command word
  std::optional<std::string> device;                         // --device PATH
  std::optional<std::string> output;                         // backup, capture: -o FILE
  std::optional<std::string> backup;                         // update: --backup FILE
  std::optional<std::string> image;                          // update, list, info, verify: --image FILE
  std::optional<std::string> dumpFlash;                      // emulated runs: --dump-flash FILE
  std::chrono::seconds reattachWait = kDefaultReattachWait;  // update: --wait SECONDS
  bool yes = false;
  bool json = false;
  bool all = false;  // update: --all
  bool force = false;
  bool otherDevice = false;  // restore: --other-device
  bool whole = false;        // restore: --whole
};

// Throws std::invalid_argument with a message for the user on a bad line.
// With --help or --version the command and its options are not checked
// (with --help, command is the command named, if any).
CliOptions ParseCliOptions(const std::vector<std::string>& args);

// Whether the line asks for JSON, even a line that is refused.
bool AsksForJson(const std::vector<std::string>& args);

std::string_view CommandName(Command command);

// The whole help text, or with a command, that command's.
std::string CliUsage(Command command = Command::None);

}  // namespace qfw::cli
