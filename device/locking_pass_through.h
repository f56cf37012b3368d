#pragma once
// Sends a request to a bridge only while this program holds the bridge's
// lock (bridge_lock.h), so that the requests of two programs never
// interleave on one bridge. A lock held by another program is waited for a
// bounded time; after that the bridge counts as in use and its requests
// fail with TransportError::InUse without reaching it.
//
// Within a session (a job, or one operation of the window) every lock taken
// is kept until the session ends, so that nothing gets between the commands
// of one job; outside a session each request takes and returns the lock.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/bridge_lock.h"
#include "device/clock.h"
#include "device/discovery.h"
#include "device/pass_through.h"

namespace qfw {

inline constexpr std::chrono::milliseconds kLockPollInterval{100};
inline constexpr std::chrono::milliseconds kLockNoticeEvery{5000};

// Why the requests to a bridge were not sent.
struct LockRefusal {
  std::string holder;  // the program holding the lock, when it was held elsewhere
  std::string error;   // why the lock could not be taken at all, otherwise
};

// What follows the device's name: "is in use by qfwupdate-cli (pid 4242)",
// or "cannot be locked: ..." when no program holds it but the lock cannot
// be taken at all (something else stands at the lock's name).
std::string RefusalText(const LockRefusal& refusal);

// Hears when a request starts to wait for a lock another program holds,
// and when that wait ends (the lock was taken, or the request refused).
// The wait is no time the device is busy.
class LockWaitWatcher {
 public:
  virtual ~LockWaitWatcher() = default;
  virtual void LockWaitBegins() = 0;
  virtual void LockWaitEnds() = 0;
};

class LockingPassThrough final : public PassThrough {
 public:
  // Told when a wait for a lock begins and every kLockNoticeEvery after.
  using WaitNotice =
      std::function<void(const std::string& path, const std::string& holder, std::chrono::milliseconds waited)>;

  LockingPassThrough(PassThrough& inner, DeviceDiscovery& discovery, BridgeLocks& locks, Clock& clock,
                     std::chrono::milliseconds wait, WaitNotice notice = {});
  ~LockingPassThrough() override;

  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override;

  // Sessions nest; the locks go when the outermost one ends.
  void BeginSession();
  void EndSession();
  // Lets go of every lock held now except the one of path's bridge, or of
  // the bridges of paths.
  void KeepOnly(const std::string& path);
  void KeepOnly(const std::vector<std::string>& paths);
  // Why the requests to path's bridge were refused in this session.
  std::optional<LockRefusal> RefusalFor(const std::string& path);
  // nullptr: nobody hears of the waits.
  void WatchWaits(LockWaitWatcher* watcher) { watcher_ = watcher; }

 private:
  std::string KeyOf(const std::string& path);
  std::optional<LockRefusal> Acquire(const std::string& key, const std::string& path);
  void ReleaseAll();

  PassThrough& inner_;
  DeviceDiscovery& discovery_;
  BridgeLocks& locks_;
  Clock& clock_;
  const std::chrono::milliseconds wait_;
  WaitNotice notice_;
  LockWaitWatcher* watcher_ = nullptr;
  int depth_ = 0;
  std::map<std::string, std::unique_ptr<BridgeLease>> held_;  // by key
  std::map<std::string, LockRefusal> refused_;                // by key, until the session changes
};

// A session for as long as the object lives.
class LockSession {
 public:
  explicit LockSession(LockingPassThrough& locking) : locking_(locking) { locking_.BeginSession(); }
  ~LockSession() { locking_.EndSession(); }
  LockSession(const LockSession&) = delete;
  LockSession& operator=(const LockSession&) = delete;

 private:
  LockingPassThrough& locking_;
};

}  // namespace qfw
