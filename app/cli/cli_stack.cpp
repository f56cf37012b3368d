/*
 * Builds the layered plumbing in member order: the driver, wrapped by a request watchdog only when
 * an output lock is given, then read reuse and the transport, whose flash news feeds both the
 * keep-alive clock and the progress model the terminal display listens to. With a watchdog, the
 * locking layer reports its waits to it until destruction.
 */
#include "app/cli/cli_stack.h"

namespace qfw::cli {

void StatusToDebug::SetStatusText(std::string_view text) {
  if (!text.empty()) debug_.Write(text);
}

// The display redraws in place only when progress goes to standard output and that output is a
// terminal.
CliStack::CliStack(Clock& clock, PassThrough& driver, Console& console, DebugOutput& debug,
                   const ResourceStore& resources, CliStackOptions options)
    : display_(options.progress == ProgressOutput::Out ? console.out : console.err,
               options.progress == ProgressOutput::Out && console.outputIsTerminal),
      terminal_(display_),
      keepAlive_(clock, [this](std::chrono::milliseconds busy) { model_.NoticeBusy(busy); }),
      watchdog_(options.outputLock ? std::make_unique<RequestWatchdog>(driver, keepAlive_, *options.outputLock)
                                   : nullptr),
      locking_(watchdog_ ? options.locking : nullptr),
      reuse_(watchdog_ ? *watchdog_ : driver),
      transport_(reuse_),
      keepAliveNews_(transport_.FlashNews(), keepAlive_),
      modelNews_(transport_.FlashNews(), model_),
      messages_(console.err),
      progress_(debug),
      host_{keepAlive_, messages_, debug, pump_, progress_, resources, files_},
      context_{transport_, host_} {
  model_.Listen(&terminal_);
  // locking_ is null without a watchdog, so no waits are watched then.
  if (locking_ != nullptr) locking_->WatchWaits(watchdog_.get());
}

CliStack::~CliStack() {
  // Detaches the watchdog before the members go, so the locking layer keeps no pointer to it.
  if (locking_ != nullptr) locking_->WatchWaits(nullptr);
}

}  // namespace qfw::cli
