#include "app/cli/cli_stack.h"

namespace qfw::cli {

void StatusToDebug::SetStatusText(std::string_view text) {
  if (!text.empty()) debug_.Write(text);
}

CliStack::CliStack(Clock& clock, PassThrough& driver, Console& console, DebugOutput& debug,
                   const ResourceStore& resources, CliStackOptions options)
    : display_(options.progress == ProgressOutput::Out ? console.out : console.err,
               options.progress == ProgressOutput::Out && console.outputIsTerminal),
      keepAlive_(clock, [this](std::chrono::milliseconds busy) { monitor_.NoticeBusy(busy); }),
      monitor_(display_, keepAlive_),
      watchdog_(options.outputLock ? std::make_unique<RequestWatchdog>(driver, keepAlive_, *options.outputLock)
                                   : nullptr),
      reuse_(watchdog_ ? *watchdog_ : driver),
      observing_(reuse_, monitor_),
      transport_(observing_),
      messages_(console.err),
      progress_(debug),
      host_{keepAlive_, messages_, debug, pump_, progress_, resources, files_},
      context_{transport_, host_} {}

}  // namespace qfw::cli
