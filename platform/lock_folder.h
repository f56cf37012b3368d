#pragma once
// Bridge locks as files in a folder every user may write to (/run/lock):
// one file per bridge, "qfwupdate-<key>.lock", locked with flock(). The
// holder writes its name and process id into the file, so that a program
// that finds the lock taken can say who has it. A lock held by a program
// that died is free again at once: the kernel drops it with the program's
// last file descriptor.
//
// The files are opened without following links and made readable and
// writable by everyone (a lock that root created must be usable by an
// ordinary user). They are never removed: removing a lock file while
// another program waits on it would let two programs hold "the" lock.

#include <filesystem>
#include <string>

#include "device/bridge_lock.h"

namespace qfw {

inline constexpr const char* kLockFolder = "/run/lock";

class LockFolder final : public BridgeLocks {
 public:
  // holder: what others are told, e.g. "qfwupdate-cli (pid 4242)".
  LockFolder(std::filesystem::path folder, std::string holder);

  LockAttempt TryLock(const std::string& key) override;

  std::filesystem::path FileOf(const std::string& key) const;

 private:
  std::filesystem::path folder_;
  std::string holder_;
};

// "<program> (pid N)" for this process.
std::string ThisProcessAsHolder(const std::string& program);

}  // namespace qfw
