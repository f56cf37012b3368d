#pragma once
// The plumbing between the commands and a device driver: the busy
// keep-alive clock over the program's clock, the transport, the progress
// model its flash commands feed and the terminal's display of it, and the
// host services of a terminal (messages to standard error, status texts to
// the debug output).

#include <memory>
#include <mutex>

#include "app/cli/console.h"
#include "device/keep_alive_clock.h"
#include "app/cli/progress_display.h"
#include "device/read_reuse.h"
#include "platform/request_watchdog.h"
#include "app/cli/terminal_progress.h"
#include "device/context.h"
#include "device/debug_output.h"
#include "device/flash_events.h"
#include "device/host.h"
#include "device/pass_through.h"
#include "device/progress_model.h"
#include "device/resource_store.h"
#include "device/transport.h"
#include "platform/console_message_box.h"

namespace qfw::cli {

// Status texts of the older procedures ("ReadFlash...", one "." per page)
// are diagnostics on a terminal.
class StatusToDebug final : public ProgressReporter {
 public:
  explicit StatusToDebug(DebugOutput& debug) : debug_(debug) {}
  void StepProgress(int) override {}
  void SetStatusText(std::string_view text) override;
  void AppendStatusText(std::string_view) override {}

 private:
  DebugOutput& debug_;
};

// Where the progress and the busy notices go: with the terminal's output,
// or, when that carries a machine-readable answer (--json), on standard
// error.
enum class ProgressOutput { Out, Err };

struct CliStackOptions {
  ProgressOutput progress = ProgressOutput::Out;
  // When set, a request watchdog keeps the busy notices going while a
  // request blocks in the driver; it writes under this lock, which every
  // writer below the watchdog (the debug output) must take as well.
  std::mutex* outputLock = nullptr;
  // The lock layer below, whose waits for another program are no busy
  // time of the device.
  LockingPassThrough* locking = nullptr;
};

class CliStack {
 public:
  CliStack(Clock& clock, PassThrough& driver, Console& console, DebugOutput& debug, const ResourceStore& resources,
           CliStackOptions options = {});
  ~CliStack();
  CliStack(const CliStack&) = delete;
  CliStack& operator=(const CliStack&) = delete;

  const Context& GetContext() const { return context_; }
  // The stages of the jobs and how far they have come.
  ProgressModel& Stages() { return model_; }
  ReadReuse& Reuse() { return reuse_; }
  // The busy notices' clock, held while the helper waits for authorisation.
  KeepAliveClock& KeepAlive() { return keepAlive_; }

 private:
  ProgressDisplay display_;
  TerminalProgress terminal_;
  ProgressModel model_;
  KeepAliveClock keepAlive_;
  std::unique_ptr<RequestWatchdog> watchdog_;
  LockingPassThrough* locking_;
  ReadReuse reuse_;  // below the transport: a kept answer counts as any other
  Transport transport_;
  FlashEventSubscription keepAliveNews_;  // the status reads
  FlashEventSubscription modelNews_;      // the reads, writes and erases
  ConsoleMessageBox messages_;
  NullPump pump_;
  StatusToDebug progress_;
  NoFileStore files_;  // the jobs save their files themselves
  Host host_;
  Context context_;
};

}  // namespace qfw::cli
