#include "app/window/entry_options.h"

#include <stdexcept>

namespace qfw {
namespace {

// The value of "--name VALUE" or "--name=VALUE" at args[i] (moving i past
// it), or nothing when args[i] is another argument.
std::optional<std::string> ValueOf(std::string_view name, const std::vector<std::string>& args, std::size_t& i) {
  const std::string& arg = args[i];
  std::optional<std::string> value;
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
  } else if (arg == name) {
    if (i + 1 >= args.size()) throw std::invalid_argument(std::string(name) + " needs a value");
    value = args[++i];
  } else {
    return std::nullopt;
  }
  if (value->empty()) throw std::invalid_argument(std::string(name) + " needs a value");
  return value;
}

}  // namespace

EntryOptions ParseEntryOptions(const std::vector<std::string>& args) {
  EntryOptions options;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--list") {
      options.list = true;
    } else if (auto demo = ValueOf("--demo", args, i)) {
      options.demoDir = std::move(demo);
    } else if (auto image = ValueOf("--image", args, i)) {
      options.image = std::move(image);
    } else {
      rest.push_back(args[i]);
    }
  }
  if (options.list && options.demoDir) {
    throw std::invalid_argument("--list and --demo exclude each other");
  }
  options.common = ParseProgramOptions(rest);
  // The demonstration answers YES by itself: never on a real device.
  if (options.demoDir && !options.common.emulate) {
    throw std::invalid_argument("--demo works on an emulated machine only (--emulate SCENARIO.json)");
  }
  if (!options.common.arguments.empty()) {
    throw std::invalid_argument("unexpected argument " + options.common.arguments.front());
  }
  return options;
}

std::string EntryUsage() {
  return "Usage: qfwupdate [options]\n"
         "Updates the firmware of an attached Quorell QRS642 USB bridge. The window asks\n"
         "whether to update the first bridge that needs it.\n\nOptions:\n" +
         CommonOptionsHelp() +
         "  --image FILE             install this QRS642 or QRS641 firmware image instead\n"
         "                           of the built-in one (checked before anything is sent)\n"
         "  --list                   print the attached bridges and what the update would\n"
         "                           do with each; opens no window\n"
         "  --demo DIR               open the window, answer YES, and save a screenshot of\n"
         "                           each state in DIR (with --emulate only)\n";
}

}  // namespace qfw
