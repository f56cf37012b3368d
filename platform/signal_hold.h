#pragma once
// The signals that ask a program to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
// or to pause (SIGTSTP, SIGTTIN, SIGTTOU: Ctrl-Z, a background job at the
// terminal) are taken out of asynchronous delivery for the whole run: every
// thread blocks them and one watcher thread reads them. While a hold is on,
// the watcher keeps the first request to stop, puts off a pause until the
// hold ends, and says once that the job finishes first; outside a hold it
// removes the registered temporary files and ends the program by the
// signal, or pauses it, as the signal's default action would. The watcher
// decides while it holds the lock that Begin() takes, so no hold can begin
// between its look and the program's end.
//
// Since no thread ever runs a handler, no system call of a job is cut short:
// an SG_IO request in particular is neither abandoned half-way nor started
// again. SIGPIPE is ignored for the whole run, so a closed pipe or terminal
// shows as a failed write and never ends a job.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "device/interruption_hold.h"
#include "platform/unique_fd.h"

namespace qfw {

inline constexpr const char* kHeldSignalNotice = "Finishing the firmware write first; do not unplug the bridge.";

// What becomes of a request to stop once the first hold has ended.
enum class AfterTheFirstHold {
  EndAtOnce,     // as before any hold: the program ends (the window, between runs)
  HeldToTheEnd,  // held too: the job has changed a device and ends with its own report
};

class SignalHold final : public InterruptionHold {
 public:
  // What a stop request outside a hold does, called on the watcher thread.
  // Without one: remove the temporary files, end the program by the signal.
  using Ending = void (*)(int signal);

  // One per process. Construct it before any other thread starts: threads
  // inherit the blocked signals from their creator. The notice goes to
  // noticeFd (standard error). Throws std::system_error.
  explicit SignalHold(int noticeFd = 2, Ending ending = nullptr,
                      AfterTheFirstHold after = AfterTheFirstHold::EndAtOnce);
  ~SignalHold() override;
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  void Begin() override;
  void End() override;
  int HeldSignal() const override;

  // Sends signal to this process and returns once the watcher has dealt
  // with it (so a test, or an emulated device raising it, knows what the
  // program made of it at that moment). Other signals are only sent.
  void Deliver(int signal);

 private:
  void Watch();
  void Dispatch(int signal);
  bool Holding() const;  // with mutex_ held

  int noticeFd_;
  Ending ending_;
  AfterTheFirstHold after_;
  UniqueFd signals_;  // signalfd of the stop signals
  UniqueFd wakeup_;   // eventfd: the watcher is to end
  mutable std::mutex mutex_;
  std::condition_variable dispatched_;
  unsigned long dispatchCount_ = 0;
  int depth_ = 0;
  int held_ = 0;
  int pausePending_ = 0;  // a pause put off until the hold ends
  bool begun_ = false;    // a hold has begun
  bool noticed_ = false;
  std::thread watcher_;
};

// A temporary file that a stop request outside a hold removes, for as long
// as the registration lives (a finished write renames the file first).
class TemporaryFileRegistration {
 public:
  explicit TemporaryFileRegistration(std::filesystem::path path);
  ~TemporaryFileRegistration();
  TemporaryFileRegistration(const TemporaryFileRegistration&) = delete;
  TemporaryFileRegistration& operator=(const TemporaryFileRegistration&) = delete;

 private:
  std::filesystem::path path_;
};

// Removes the registered temporary files (the default ending does so).
void RemoveRegisteredTemporaryFiles();

}  // namespace qfw
