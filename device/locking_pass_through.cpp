/*
 * Sends each request to the bridge only while holding its lease from BridgeLocks, found by the key
 * KeyOf builds from the device's identity. Execute gets a missing lease through Acquire, which
 * polls TryLock every kLockPollInterval until it gets one, is refused outright, or wait_ runs out.
 * Inside a session (depth_ above 0) leases stay in held_ until the outermost EndSession, and
 * refusals stay in refused_ so later requests to that bridge fail at once. Outside a session a
 * lease lasts for one request only.
 */
#include "device/locking_pass_through.h"

#include <algorithm>
#include <utility>

namespace qfw {

std::string RefusalText(const LockRefusal& refusal) {
  // An error takes precedence over a holder, and an empty holder reads as "another program".
  if (!refusal.error.empty()) return "cannot be locked: " + refusal.error;
  return "is in use by " + (refusal.holder.empty() ? std::string("another program") : refusal.holder);
}

LockingPassThrough::LockingPassThrough(PassThrough& inner, DeviceDiscovery& discovery, BridgeLocks& locks,
                                       Clock& clock, std::chrono::milliseconds wait, WaitNotice notice)
    : inner_(inner), discovery_(discovery), locks_(locks), clock_(clock), wait_(wait), notice_(std::move(notice)) {}

LockingPassThrough::~LockingPassThrough() = default;

ScsiResult LockingPassThrough::Execute(const std::string& path, const ScsiRequest& request) {
  const std::string key = KeyOf(path);
  std::unique_ptr<BridgeLease> single;  // outside a session: for this request only
  if (!held_.contains(key)) {
    if (const auto refusal = Acquire(key, path)) {
      return ScsiResult{.error = TransportError::InUse, .detail = path + " " + RefusalText(*refusal)};
    }
    // Outside a session the lease moves into single, which lets go of it when Execute returns,
    // after the inner request has run.
    if (depth_ == 0) single = std::move(held_.extract(key).mapped());
  }
  return inner_.Execute(path, request);
}

void LockingPassThrough::BeginSession() {
  // Only the outermost begin clears the refusals of an earlier session.
  if (depth_++ == 0) refused_.clear();
}

void LockingPassThrough::EndSession() {
  // An end with no session open does nothing, so an extra EndSession cannot drive the depth below
  // zero.
  if (depth_ == 0 || --depth_ > 0) return;
  ReleaseAll();
  refused_.clear();
}

void LockingPassThrough::KeepOnly(const std::string& path) { KeepOnly(std::vector<std::string>{path}); }

void LockingPassThrough::KeepOnly(const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  for (const std::string& path : paths) keys.push_back(KeyOf(path));
  // Erasing an entry destroys its lease and lets go of that lock; an empty list lets go of them
  // all.
  std::erase_if(held_, [&](const auto& entry) { return std::ranges::find(keys, entry.first) == keys.end(); });
}

std::optional<LockRefusal> LockingPassThrough::RefusalFor(const std::string& path) {
  const auto it = refused_.find(KeyOf(path));
  if (it == refused_.end()) return std::nullopt;
  return it->second;
}

std::string LockingPassThrough::KeyOf(const std::string& path) {
  return BridgeKey(discovery_.IdentityOf(path), path);
}

// Takes key's lock into held_, waiting while another program holds it.
std::optional<LockRefusal> LockingPassThrough::Acquire(const std::string& key, const std::string& path) {
  // A bridge already refused in this session is refused again without any polling.
  if (const auto it = refused_.find(key); it != refused_.end()) return it->second;
  const auto start = clock_.Now();
  auto nextNotice = start;
  bool waiting = false;
  const auto endWait = [&] {
    if (waiting && watcher_ != nullptr) watcher_->LockWaitEnds();
  };
  for (;;) {
    LockAttempt attempt = locks_.TryLock(key);
    if (attempt.lease) {
      held_.emplace(key, std::move(attempt.lease));
      endWait();
      return std::nullopt;
    }
    const auto waited = clock_.Now() - start;
    // When the lock is not held elsewhere, waiting cannot help, so the refusal comes at once;
    // otherwise, with wait_ at 10000 ms, it comes at the first poll at or past 10000 ms.
    if (!attempt.heldElsewhere || waited >= wait_) {
      const LockRefusal refusal{.holder = attempt.holder, .error = attempt.error};
      if (depth_ > 0) refused_.emplace(key, refusal);  // the rest of the session is not kept waiting again
      endWait();
      return refusal;
    }
    if (!waiting && watcher_ != nullptr) watcher_->LockWaitBegins();
    waiting = true;
    // nextNotice starts at start, so the first wait notice comes on the first busy poll and later
    // ones come kLockNoticeEvery apart.
    if (notice_ && clock_.Now() >= nextNotice) {
      notice_(path, attempt.holder, waited);
      nextNotice = clock_.Now() + kLockNoticeEvery;
    }
    clock_.Sleep(kLockPollInterval);
  }
}

// Clearing the map destroys every lease it holds.
void LockingPassThrough::ReleaseAll() { held_.clear(); }

}  // namespace qfw
