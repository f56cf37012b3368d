// Requests reach a bridge only under its lock: kept for a session, taken per
// request outside one, waited for a bounded time when another program has
// it, and refused with the holder's name after that.

#include "device/locking_pass_through.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "device/commands.h"
#include "device/transport.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_locks.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

using namespace std::chrono_literals;

// Two nodes of one bridge on port 1-2, one bridge on port 1-3.
class TwoBridges final : public DeviceDiscovery {
 public:
  // IdentityOf gives port 1-3 to sg3 only; every other path, sg1 and the cdrom node sg2 alike,
  // gets port 1-2, so sg1 and sg2 share the lock key "usb-1-2".
  std::vector<std::string> FindUsbDiskPaths() override { return {"/dev/sg1", "/dev/sg3"}; }
  std::vector<std::string> FindUsbCdromPaths() override { return {"/dev/sg2"}; }
  std::optional<BridgeIdentity> IdentityOf(const std::string& path) override {
    if (path == "/dev/sg3") return BridgeIdentity{"1-3", ""};
    return BridgeIdentity{"1-2", "S1"};
  }
};

// What a watcher of the lock waits heard, in order.
class HeardWaits final : public LockWaitWatcher {
 public:
  // Entries go in call order, so a test compares the whole sequence of waits, not just a count.
  void LockWaitBegins() override { heard_.push_back("begins"); }
  void LockWaitEnds() override { heard_.push_back("ends"); }
  std::vector<std::string> heard_;
};

class LockingTest : public testing::Test {
 protected:
  // Sends one flash status command down the full stack: transport, then locking pass-through, then
  // scripted device. Only the success flag is returned and the status byte is dropped.
  bool Status(const std::string& path) {
    std::uint8_t status = 0;
    return CmdFlashStatus(transport_, path, status);
  }
  // An empty string means nobody holds the key, as the check after KeepOnly expects.
  std::string HolderOf(const std::string& key) const { return table_.HolderOf(key); }

  test::ManualClock clock_;
  test::ScriptedPassThrough device_;
  TwoBridges discovery_;
  test::LockTable table_;
  // Both MemoryLocks share one LockTable under different holder names, so they act as two
  // programs: a key taken through other_ is held against locks_.
  test::MemoryLocks locks_{table_, "this (pid 1)"};
  test::MemoryLocks other_{table_, "qfwupdate (pid 2)"};
  std::vector<std::pair<std::string, std::chrono::milliseconds>> notices_;
  // Waits for a held bridge are bounded by 10 s. Each notice is stored as "path holder" with the
  // time waited so far, which gives the 0 ms and 5000 ms pairs checked below.
  LockingPassThrough locking_{device_, discovery_, locks_, clock_, 10s,
                              [this](const std::string& path, const std::string& holder, std::chrono::milliseconds w) {
                                notices_.emplace_back(path + " " + holder, w);
                              }};
  // Every Cmd... call on transport_ passes through locking_ before it reaches device_.
  Transport transport_{locking_};
};

TEST_F(LockingTest, ASessionKeepsEveryLockItTookUntilItEnds) {
  {
    const LockSession session(locking_);
    EXPECT_TRUE(Status("/dev/sg1"));
    EXPECT_TRUE(Status("/dev/sg2"));  // the same bridge: the same lock
    EXPECT_TRUE(Status("/dev/sg3"));
    EXPECT_EQ(HolderOf("usb-1-2"), "this (pid 1)");
    EXPECT_EQ(HolderOf("usb-1-3"), "this (pid 1)");
    // usb-1-3 is released but usb-1-2 stays, because sg2 maps to port 1-2.
    locking_.KeepOnly("/dev/sg2");
    EXPECT_EQ(HolderOf("usb-1-2"), "this (pid 1)");
    EXPECT_EQ(HolderOf("usb-1-3"), "");
  }
  // Ending the session returns every lock it still held; one request per node reached the device.
  EXPECT_TRUE(table_.holders_.empty());
  EXPECT_EQ(device_.Requests().size(), 3U);
}

TEST_F(LockingTest, OutsideASessionEachRequestTakesAndReturnsTheLock) {
  EXPECT_TRUE(Status("/dev/sg1"));
  EXPECT_TRUE(table_.holders_.empty());
  EXPECT_EQ(device_.Requests().size(), 1U);
}

// The clock is manual, so the wait only advances simulated time and the bounds below are exact.
TEST_F(LockingTest, AHeldBridgeIsWaitedForThenRefusedWithItsHolder) {
  auto theirs = other_.TryLock("usb-1-2");
  const LockSession session(locking_);
  EXPECT_FALSE(Status("/dev/sg1"));
  EXPECT_EQ(transport_.LastResult().error, TransportError::InUse);
  EXPECT_EQ(transport_.LastResult().detail, "/dev/sg1 is in use by qfwupdate (pid 2)");
  // The wait lasts at least the 10 s bound and overshoots it by less than two poll intervals.
  EXPECT_GE(clock_.Now(), 10000ms);
  EXPECT_LT(clock_.Now(), 10000ms + kLockPollInterval * 2);
  EXPECT_EQ(notices_, (decltype(notices_){{"/dev/sg1 qfwupdate (pid 2)", 0ms},
                                          {"/dev/sg1 qfwupdate (pid 2)", 5000ms}}));
  // The rest of the session is refused at once, for every node of that bridge.
  const auto refusedAt = clock_.Now();
  EXPECT_FALSE(Status("/dev/sg2"));
  // No time passes: the refusal is remembered for the bridge, not only for the node that waited.
  EXPECT_EQ(clock_.Now(), refusedAt);
  ASSERT_TRUE(locking_.RefusalFor("/dev/sg2"));
  EXPECT_EQ(RefusalText(*locking_.RefusalFor("/dev/sg2")), "is in use by qfwupdate (pid 2)");
  EXPECT_TRUE(Status("/dev/sg3"));
  // Neither refused node reached the device.
  EXPECT_EQ(device_.Requests().size(), 1U);  // only sg3's
}

TEST_F(LockingTest, ALockFreedDuringTheWaitLetsTheRequestThrough) {
  auto theirs = other_.TryLock("usb-1-2");
  // The hook runs whenever the locking code sleeps. Once simulated time reaches 3 s the other
  // lease is dropped, so the next poll takes the lock well before 4 s.
  clock_.SetSleepHook([&] {
    if (clock_.Now() >= 3s) theirs.lease.reset();
  });
  const LockSession session(locking_);
  EXPECT_TRUE(Status("/dev/sg1"));
  EXPECT_EQ(HolderOf("usb-1-2"), "this (pid 1)");
  EXPECT_LT(clock_.Now(), 4s);
}

TEST_F(LockingTest, AWatcherHearsEachWaitForAnotherProgramAndItsEnd) {
  HeardWaits waits;
  locking_.WatchWaits(&waits);
  EXPECT_TRUE(Status("/dev/sg3"));
  // sg3's lock is free, so nothing is heard.
  EXPECT_TRUE(waits.heard_.empty()) << "a free lock is no wait";
  auto theirs = other_.TryLock("usb-1-2");
  clock_.SetSleepHook([&] {
    if (clock_.Now() >= 3s) theirs.lease.reset();
  });
  EXPECT_TRUE(Status("/dev/sg1"));
  EXPECT_EQ(waits.heard_, (std::vector<std::string>{"begins", "ends"}));
  // The lease was reset above, so the key is free to take again. With the hook cleared it is never
  // freed, and the wait times out yet still reports its end.
  theirs = other_.TryLock("usb-1-2");
  clock_.SetSleepHook({});
  EXPECT_FALSE(Status("/dev/sg2"));  // refused after the wait
  EXPECT_EQ(waits.heard_, (std::vector<std::string>{"begins", "ends", "begins", "ends"}));
  // locking_ lives in the fixture and would otherwise keep pointing at the local watcher after it
  // goes out of scope.
  locking_.WatchWaits(nullptr);
}

TEST_F(LockingTest, ALockThatCannotBeTakenRefusesAtOnce) {
  // A failing lock call refuses at once: no time waited and no request sent.
  table_.errors_["usb-1-3"] = "/run/lock: Read-only file system";
  EXPECT_FALSE(Status("/dev/sg3"));
  EXPECT_EQ(transport_.LastResult().detail, "/dev/sg3 cannot be locked: /run/lock: Read-only file system");
  EXPECT_EQ(clock_.Now(), 0ms);
  EXPECT_TRUE(device_.Requests().empty());
}

TEST(BridgeKeyTest, KeysAreFileNamesWhateverThePortSays) {
  // Slashes and spaces in the port become underscores, and a bare ".." gets a leading underscore.
  const std::map<std::string, std::string> cases{
      {"1-2.3", "usb-1-2.3"}, {"../../etc", "usb-.._.._etc"}, {"..", "usb-_.."}, {"a b/c", "usb-a_b_c"}};
  for (const auto& [port, key] : cases) {
    EXPECT_EQ(BridgeKey(BridgeIdentity{port, ""}, "/dev/sg1"), key) << port;
  }
  // With no identity or an empty port, the key is "node-" plus the path's last component; a bare
  // "sg2" is used as it is.
  EXPECT_EQ(BridgeKey(std::nullopt, "/dev/sg12"), "node-sg12");
  EXPECT_EQ(BridgeKey(BridgeIdentity{"", "S"}, "sg2"), "node-sg2");
}

}  // namespace
}  // namespace qfw
