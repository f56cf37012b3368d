#pragma once
// An interruption hold for tests: records when holds begin and end (by a
// caller-supplied mark, such as the number of commands a device has seen)
// and lets a test say that a stop request arrived.

#include <functional>
#include <utility>
#include <vector>

#include "device/interruption_hold.h"

namespace qfw::test {

class RecordingHold final : public InterruptionHold {
 public:
  explicit RecordingHold(std::function<int()> mark = [] { return 0; }) : mark_(std::move(mark)) {}

  void Begin() override {
    if (depth_++ == 0) begins.push_back(mark_());
  }
  void End() override {
    if (--depth_ == 0) ends.push_back(mark_());
  }
  int HeldSignal() const override { return held_; }

  // A stop request: held when a hold is on, else what ending the program would be.
  void Arrive(int signal) {
    if (depth_ > 0 && held_ == 0) held_ = signal;
    if (depth_ == 0) endedBy.push_back(signal);
  }
  bool Holding() const { return depth_ > 0; }

  std::vector<int> begins;
  std::vector<int> ends;
  std::vector<int> endedBy;

 private:
  std::function<int()> mark_;
  int depth_ = 0;
  int held_ = 0;
};

}  // namespace qfw::test
