#pragma once
// The driver of an emulated machine whose requests a helper answers: with
// --emulate and --helper always, the helper (a test build that emulates the
// same scenario) carries every request, and the program's own copy of the
// emulated machine hears each request after it, so that its discovery and
// its hot-plug events follow the bridges' resets and departures as the
// helper's copy does. The answers are the helper's alone.

#include "device/pass_through.h"
#include "emulator/emulated_bus.h"

namespace qfw::emu {

class BusFollower final : public PassThrough {
 public:
  BusFollower(PassThrough& helper, EmulatedBus& bus) : helper_(helper), bus_(bus) {}
  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override;

 private:
  PassThrough& helper_;
  EmulatedBus& bus_;
};

}  // namespace qfw::emu
