#pragma once
// Bridge locks in memory, for tests: any number of "programs" share one
// table; a program holds a key for as long as its lease lives.

#include <map>
#include <memory>
#include <string>

#include "device/bridge_lock.h"

namespace qfw::test {

class LockTable {
 public:
  // Who holds key, or empty.
  std::string HolderOf(const std::string& key) const {
    const auto it = holders_.find(key);
    return it == holders_.end() ? "" : it->second;
  }
  std::map<std::string, std::string> holders_;
  std::map<std::string, std::string> errors_;  // keys that cannot be locked, and why
};

class MemoryLocks final : public BridgeLocks {
 public:
  MemoryLocks(LockTable& table, std::string holder) : table_(table), holder_(std::move(holder)) {}

  LockAttempt TryLock(const std::string& key) override {
    if (const auto error = table_.errors_.find(key); error != table_.errors_.end()) {
      return {.error = error->second};
    }
    if (const std::string holder = table_.HolderOf(key); !holder.empty()) {
      return {.heldElsewhere = true, .holder = holder};
    }
    table_.holders_[key] = holder_;
    return {.lease = std::make_unique<Lease>(table_, key)};
  }

 private:
  class Lease final : public BridgeLease {
   public:
    Lease(LockTable& table, std::string key) : table_(table), key_(std::move(key)) {}
    ~Lease() override { table_.holders_.erase(key_); }

   private:
    LockTable& table_;
    std::string key_;
  };

  LockTable& table_;
  std::string holder_;
};

}  // namespace qfw::test
