/*
 * Turns the command line into GadgetOptions and supplies the usage text printed with a parse
 * error. Options that take a value are looked up in a map of setters, each writing one field of
 * the options being built; --verbose is the only flag without a value. After the loop, the three
 * settings needed for serving are required unless one of the file-writing options is given.
 */
#include "e2e/gadget/gadget_options.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>

namespace qfw::e2e {

const char* GadgetUsage() {
  return "usage: qfw-e2e-gadget --ffs DIR --udc-file FILE [--udc NAME] --scenario FILE\n"
         "                      [--device PATH] [--flash-out FILE] [--disk-image FILE] [--verbose]\n"
         "       qfw-e2e-gadget --expected-family13 FILE\n"
         "       qfw-e2e-gadget --stand-in-image FILE\n"
         "       qfw-e2e-gadget --with-stop-signals PROGRAM [ARGS...]\n";
}

GadgetOptions ParseGadgetOptions(const std::vector<std::string>& args) {
  GadgetOptions options;
  // The setters capture options by reference and are used only inside this call; a repeated option
  // keeps its last value.
  const std::map<std::string_view, std::function<void(const std::string&)>> valued{
      {"--ffs", [&](const std::string& v) { options.functionFs = v; }},
      {"--udc-file", [&](const std::string& v) { options.udcFile = v; }},
      {"--udc", [&](const std::string& v) { options.controller = v; }},
      {"--scenario", [&](const std::string& v) { options.scenario = v; }},
      {"--device", [&](const std::string& v) { options.device = v; }},
      {"--flash-out", [&](const std::string& v) { options.flashOut = v; }},
      {"--disk-image", [&](const std::string& v) { options.diskImage = v; }},
      {"--expected-family13", [&](const std::string& v) { options.expectedFamily13 = v; }},
      {"--stand-in-image", [&](const std::string& v) { options.standInImage = v; }},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    const auto option = valued.find(arg);
    if (option == valued.end()) {
      throw std::invalid_argument("unknown option " + arg);
    }
    // An option at the very end has no value. Otherwise the next argument is its value even if it
    // begins with --, and the pre-increment makes the loop skip it.
    if (i + 1 >= args.size()) {
      throw std::invalid_argument("missing value after " + arg);
    }
    option->second(args[++i]);
  }
  // Either file-writing option is enough to drop the serving settings' requirement, since Run
  // writes that file and returns without serving.
  const bool writesAFile = options.expectedFamily13 || options.standInImage;
  if (!writesAFile && (options.functionFs.empty() || options.udcFile.empty() || options.scenario.empty())) {
    throw std::invalid_argument("--ffs, --udc-file and --scenario are needed");
  }
  return options;
}

}  // namespace qfw::e2e
