// The busy keep-alive in virtual time: when it tells the user that a
// device is busy, and for how long so far.

#include "device/keep_alive_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/support/fake_host.h"

namespace qfw {
namespace {

using namespace std::chrono_literals;

class KeepAliveTest : public testing::Test {
 protected:
  // Sleeps in 10 ms steps, as the flash-ready poll does.
  void Poll(std::chrono::milliseconds total) {
    for (auto slept = 0ms; slept < total; slept += 10ms) keepAlive_.Sleep(10ms);
  }

  qfw::test::ManualClock clock_;
  std::vector<std::chrono::milliseconds> notices_;
  KeepAliveClock keepAlive_{clock_, [this](std::chrono::milliseconds busy) { notices_.push_back(busy); }};
};

TEST_F(KeepAliveTest, TellsAfterTwoSecondsOfBusyTimeAndThenEveryFiveWithTheTimeSoFar) {
  keepAlive_.NoteBusy("/dev/sg1");
  Poll(1990ms);
  EXPECT_TRUE(notices_.empty());
  Poll(10ms);
  // The same device found busy again by every poll: the busy time goes on.
  for (int i = 0; i < 12; ++i) {
    keepAlive_.NoteBusy("/dev/sg1");
    Poll(1000ms);
  }
  EXPECT_EQ(notices_, (std::vector{2000ms, 7000ms, 12000ms}));
}

TEST_F(KeepAliveTest, ReadyEndsTheBusyTimeAndAnotherDeviceStartsItsOwn) {
  keepAlive_.NoteBusy("/dev/sg1");
  Poll(2500ms);
  keepAlive_.NoteReady();
  Poll(5000ms);  // pauses while nothing is busy say nothing
  EXPECT_EQ(notices_, (std::vector{2000ms}));
  keepAlive_.NoteBusy("/dev/sg1");
  Poll(1000ms);
  keepAlive_.NoteBusy("/dev/sg2");
  Poll(2000ms);
  EXPECT_EQ(notices_, (std::vector{2000ms, 2000ms}));
}

TEST_F(KeepAliveTest, ARequestThatBlocksCountsAsBusyUntilItEnds) {
  keepAlive_.RequestStarted("/dev/sg1");
  clock_.Advance(1900ms);
  keepAlive_.Check();
  EXPECT_TRUE(notices_.empty());
  for (int i = 0; i < 20; ++i) {
    clock_.Advance(500ms);
    keepAlive_.Check();
  }
  EXPECT_EQ(notices_, (std::vector{2400ms, 7400ms}));
  keepAlive_.RequestEnded();
  Poll(6000ms);
  EXPECT_EQ(notices_.size(), 2u);
  // A device already busy when the request starts keeps its own start.
  keepAlive_.NoteBusy("/dev/sg1");
  Poll(1000ms);
  keepAlive_.RequestStarted("/dev/sg1");
  clock_.Advance(1000ms);
  keepAlive_.Check();
  ASSERT_EQ(notices_.size(), 3u);
  EXPECT_EQ(notices_.back(), 2000ms);
}

// A request that waits for something other than the device says nothing
// of a busy device, and its busy time counts from when it goes on: pkexec's
// password prompt holds it, and so does another program's lock.
TEST_F(KeepAliveTest, ARequestThatWaitsForNoDeviceSaysNothingAndCountsFromWhenItGoesOn) {
  struct Case {
    const char* name;
    void (KeepAliveClock::*pause)();
    void (KeepAliveClock::*resume)();
  };
  const Case cases[] = {
      {"the helper's authorisation", &KeepAliveClock::HoldRequest, &KeepAliveClock::ResumeRequest},
      {"another program's lock", &KeepAliveClock::RequestWaits, &KeepAliveClock::RequestProceeds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices_.clear();
    keepAlive_.RequestStarted("/dev/sg1");
    clock_.Advance(500ms);
    (keepAlive_.*c.pause)();
    for (int i = 0; i < 30; ++i) {
      clock_.Advance(500ms);
      keepAlive_.Check();
    }
    EXPECT_TRUE(notices_.empty()) << "nothing was sent to the bridge while waiting";
    (keepAlive_.*c.resume)();
    clock_.Advance(1900ms);
    keepAlive_.Check();
    EXPECT_TRUE(notices_.empty());
    clock_.Advance(100ms);
    keepAlive_.Check();
    EXPECT_EQ(notices_, (std::vector{2000ms}));
    keepAlive_.RequestEnded();
  }
}

}  // namespace
}  // namespace qfw
