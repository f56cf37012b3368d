/*
 * Parses qfwupdate's command line. --list, --demo and --image are taken out first and the rest
 * goes to ParseProgramOptions. Option combinations and leftover arguments are then checked.
 * EntryUsage joins the common help rows with the rows for these three options.
 */
#include "app/window/entry_options.h"

#include <stdexcept>

#include "app/help_text.h"
#include "app/updated_bridges.h"

namespace qfw {
namespace {

// The value of "--name VALUE" or "--name=VALUE" at args[i] (moving i past
// it), or nothing when args[i] is another argument.
std::optional<std::string> ValueOf(std::string_view name, const std::vector<std::string>& args, std::size_t& i) {
  // Example: at "--image=a.bin" the value is "a.bin" and i stays put; at "--image" followed by
  // "a.bin", i moves onto "a.bin"; "--imagefoo" gives nothing.
  const std::string& arg = args[i];
  std::optional<std::string> value;
  // The size test keeps arg[name.size()] in range when the argument is exactly the name.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
  } else if (arg == name) {
    if (i + 1 >= args.size()) throw std::invalid_argument(std::string(name) + " needs a value");
    value = args[++i];
  } else {
    return std::nullopt;
  }
  // Empty values fail in both forms: "--demo=" as well as "--demo" followed by an empty argument.
  if (value->empty()) throw std::invalid_argument(std::string(name) + " needs a value");
  return value;
}

}  // namespace

EntryOptions ParseEntryOptions(const std::vector<std::string>& args) {
  EntryOptions options;
  std::vector<std::string> rest;
  // ValueOf may advance i onto a consumed value, so the loop's ++i then steps past it.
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
  // This is checked before ParseProgramOptions runs, so this error is reported even when the
  // remaining arguments are also bad.
  if (options.list && options.demoDir) {
    throw std::invalid_argument("--list and --demo exclude each other");
  }
  options.common = ParseProgramOptions(rest);
  // The demonstration answers YES by itself: never on a real device.
  if (options.demoDir && !options.common.emulate) {
    throw std::invalid_argument("--demo works on an emulated machine only (--emulate SCENARIO.json)");
  }
  // Only the first leftover argument is named in the error.
  if (!options.common.arguments.empty()) {
    throw std::invalid_argument("unexpected argument " + options.common.arguments.front());
  }
  return options;
}

std::string EntryUsage() {
  std::vector<OptionHelp> rows = CommonOptionRows();
  const std::vector<OptionHelp> own{
      {"--image FILE",
       "install this " + UpdatedBridgeNames("or") +
           " firmware image instead of the built-in one (checked before anything is sent)"},
      {"--list", "print the attached bridges and what the update would do with each; opens no window"},
      {"--demo DIR", "open the window, answer YES, and save a screenshot of each state in DIR (with --emulate only)"},
  };
  rows.insert(rows.end(), own.begin(), own.end());
  return "Usage: qfwupdate [options]\n" +
         WrappedText("Updates the firmware of an attached Quorell " + UpdatedBridgeNames("or") +
                     " USB bridge. The window asks whether to update the first bridge that needs it.") +
         "\nOptions:\n" + HelpRows(rows);
}

}  // namespace qfw
