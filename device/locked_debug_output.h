#pragma once
// Diagnostics written under a lock, so that they never interleave with what
// a helper thread writes under the same lock.

#include <mutex>
#include <string_view>

#include "device/debug_output.h"

namespace qfw {

class LockedDebugOutput final : public DebugOutput {
 public:
  LockedDebugOutput(DebugOutput& inner, std::mutex& lock) : inner_(inner), lock_(lock) {}
  void Write(std::string_view text) override {
    const std::lock_guard guard(lock_);
    inner_.Write(text);
  }

 private:
  DebugOutput& inner_;
  std::mutex& lock_;
};

}  // namespace qfw
