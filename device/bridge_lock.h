#pragma once
// Exclusive advisory locks on bridges, shared by every program of this
// project on the machine (window and terminal, any number of instances, root
// and ordinary users), keyed by the bridge's identity (bridge_identity.h).
// The implementation on Linux: platform/lock_folder.h.

#include <memory>
#include <string>

namespace qfw {

// A lock that is held for as long as the object lives.
class BridgeLease {
 public:
  virtual ~BridgeLease() = default;
};

struct LockAttempt {
  std::unique_ptr<BridgeLease> lease;  // set when the lock was taken
  bool heldElsewhere = false;          // another program holds it
  std::string holder;                  // that program, e.g. "qfwupdate-cli (pid 4242)", when known
  std::string error;                   // why the lock could not even be tried
};

class BridgeLocks {
 public:
  virtual ~BridgeLocks() = default;
  // Takes the lock of key at once, or says why not. Never waits.
  virtual LockAttempt TryLock(const std::string& key) = 0;
};

}  // namespace qfw
