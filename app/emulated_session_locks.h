#pragma once
// The bridge locks of an emulated machine. Emulated bridges are named after
// their emulated port, the same in every scenario, so their locks are kept
// apart per user and per scenario file: two emulated sessions block each
// other only when the same user emulates the same machine, and an emulated
// bridge never shares a lock with a real one.

#include <filesystem>
#include <string>

#include "device/bridge_lock.h"

namespace qfw {

class EmulatedSessionLocks final : public BridgeLocks {
 public:
  EmulatedSessionLocks(BridgeLocks& inner, const std::filesystem::path& scenario);

  LockAttempt TryLock(const std::string& key) override { return inner_.TryLock(prefix_ + key); }

  // "emulated-u1000-0123456789abcdef-": the user and the scenario file.
  const std::string& Prefix() const { return prefix_; }

 private:
  BridgeLocks& inner_;
  std::string prefix_;
};

// The session part of the lock names for scenario run by user uid.
std::string EmulatedSessionPrefix(const std::filesystem::path& scenario, unsigned uid);

}  // namespace qfw
