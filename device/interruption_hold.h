#pragma once
// Keeps the program's end away from a device while it is being changed. A
// job that writes, erases or resets a bridge holds interruptions from its
// first changing command to its end: a request to stop (Ctrl-C, a closed
// terminal, a session ending) is kept until the job has finished, and the
// job then ends the program with its own status. Outside a hold such a
// request ends the program as usual.

namespace qfw {

class InterruptionHold {
 public:
  virtual ~InterruptionHold() = default;
  // Holds may nest; interruptions are held until the outermost one ends.
  virtual void Begin() = 0;
  virtual void End() = 0;
  // The first request to stop that arrived during the holds so far (a
  // signal number), or 0.
  virtual int HeldSignal() const = 0;
};

// For hosts where nothing interrupts a job (tests, the emulated window).
class NoInterruptions final : public InterruptionHold {
 public:
  void Begin() override {}
  void End() override {}
  int HeldSignal() const override { return 0; }
};

// Holds interruptions for as long as it lives.
class HeldInterruptions {
 public:
  explicit HeldInterruptions(InterruptionHold& hold) : hold_(hold) { hold_.Begin(); }
  ~HeldInterruptions() { hold_.End(); }
  HeldInterruptions(const HeldInterruptions&) = delete;
  HeldInterruptions& operator=(const HeldInterruptions&) = delete;

 private:
  InterruptionHold& hold_;
};

}  // namespace qfw
