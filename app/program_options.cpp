/*
 * Walks the arguments once from left to right: each known option sets its field, taking its value
 * after '=' in the same argument or from the next one; anything else that starts with '-' is
 * refused, and the rest is kept in order as arguments. Options may stand between arguments, and a
 * later repeat of an option overrides an earlier one.
 */
#include "app/program_options.h"

#include <algorithm>
#include <stdexcept>

namespace qfw {
namespace {

// "--name=value" or "--name value".
std::string TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name) {
  const std::string& arg = args[i];
  // Is has already matched name exactly or followed by '=', so an '=' right after it marks the
  // joined form; --trace= gives an empty value.
  if (arg.size() > name.size() && arg[name.size()] == '=') {
    return arg.substr(name.size() + 1);
  }
  // The next argument is taken even when it starts with '-': "--trace -v" makes "-v" the trace
  // file. Only a missing or empty one is refused.
  if (i + 1 >= args.size() || args[i + 1].empty()) {
    throw std::invalid_argument(name + " needs a value");
  }
  return args[++i];
}

bool Is(const std::string& arg, const std::string& name) {
  // Matches --trace and --trace=x, but not --tracefile.
  return arg == name || arg.starts_with(name + "=");
}

helper::HelperMode HelperModeOf(const std::string& value) {
  // Only these exact lower-case words are accepted.
  if (value == "never") return helper::HelperMode::Never;
  if (value == "auto") return helper::HelperMode::Auto;
  if (value == "always") return helper::HelperMode::Always;
  throw std::invalid_argument("--helper takes never, auto or always, not '" + value + "'");
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (Is(arg, "--emulate")) {
      options.emulate = TakeValue(args, i, "--emulate");
    } else if (Is(arg, "--trace")) {
      options.trace = TakeValue(args, i, "--trace");
    } else if (Is(arg, "--record")) {
      options.record = TakeValue(args, i, "--record");
    } else if (Is(arg, "--replay")) {
      options.replay = TakeValue(args, i, "--replay");
    } else if (arg == "--keep-serials") {
      options.keepSerials = true;
    } else if (Is(arg, "--helper")) {
      options.helper = HelperModeOf(TakeValue(args, i, "--helper"));
    } else if (arg == "--require-signed") {
      options.requireSigned = true;
    } else if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg.starts_with("-") && arg != "-") {
      throw std::invalid_argument("unknown option " + arg);
    } else {
      options.arguments.push_back(arg);
    }
  }
  // Checked after the whole line, so --replay may come before --emulate.
  if (options.replay && !options.emulate) {
    throw std::invalid_argument("--replay needs --emulate SCENARIO (the capture of the bridge it was recorded on)");
  }
  return options;
}

// Rows with true as their third value concern the requests sent to devices; the others keep the
// default false.
std::vector<OptionHelp> CommonOptionRows() {
  return {{"--emulate SCENARIO.json", "use emulated bridges described by the scenario file"},
          {"--trace FILE", "write one line per SCSI request to FILE", true},
          {"--record FILE", "write every SCSI request with its answer and duration to FILE (JSON lines)", true},
          {"--replay FILE",
           "answer every request from the recording FILE, in order, and stop at the first request that differs "
           "(with --emulate: the capture the recording was made on)",
           true},
          {"--keep-serials", "keep serial numbers and the disk's identity in a recording or capture", true},
          {"--helper MODE",
           "never, auto (the default) or always: send the requests through the privileged helper started with "
           "pkexec (auto: when a node cannot be opened)",
           true},
          {"--require-signed", "refuse a firmware archive (--image FILE.cab) that no trusted signer signed", true},
          {"--verbose, -v", "write diagnostics to stderr"},
          {"--version", "print the version and exit"},
          {"--help, -h", "print this help and exit"}};
}

}  // namespace qfw
