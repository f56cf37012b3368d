// The request watchdog's thread: it keeps the busy notices going while a
// request blocks, stops once the request returns, and takes no signals.
// Its time is a clock that moves on a second whenever it is looked at, so
// nothing sleeps for real; the test waits only for the notices.

#include "platform/request_watchdog.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace qfw {
namespace {

using namespace std::chrono_literals;

class SteppingClock final : public Clock {
 public:
  std::chrono::milliseconds Now() const override { return std::chrono::seconds(++looks_); }
  void Sleep(std::chrono::milliseconds) override {}

 private:
  mutable std::atomic<long> looks_{0};
};

bool Blocked(int signal) {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return ::sigismember(&mask, signal) == 1;
}

class RequestWatchdogTest : public testing::Test {
 protected:
  // Notices as the watchdog's thread gives them, and whether that thread
  // had the signals blocked.
  void Noticed(std::chrono::milliseconds busy) {
    const std::lock_guard guard(mutex_);
    notices_.push_back(busy);
    signalsBlocked_ = signalsBlocked_ && Blocked(SIGINT) && Blocked(SIGTERM) && Blocked(SIGHUP);
    changed_.notify_all();
  }

  // Blocks every request until two notices have been given.
  class BlockingDriver final : public PassThrough {
   public:
    explicit BlockingDriver(RequestWatchdogTest& test) : test_(test) {}
    ScsiResult Execute(const std::string&, const ScsiRequest&) override {
      std::unique_lock lock(test_.mutex_);
      test_.changed_.wait(lock, [this] { return test_.notices_.size() >= 2; });
      return {.opened = true, .completed = true};
    }

   private:
    RequestWatchdogTest& test_;
  };

  SteppingClock clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::milliseconds> notices_;
  bool signalsBlocked_ = true;
  KeepAliveClock keepAlive_{clock_, [this](std::chrono::milliseconds busy) { Noticed(busy); }};
  std::mutex outputLock_;
  BlockingDriver driver_{*this};
};

TEST_F(RequestWatchdogTest, ABlockedRequestKeepsTheNoticesGoingUntilItReturns) {
  ASSERT_FALSE(Blocked(SIGINT));
  std::size_t atReturn = 0;
  {
    RequestWatchdog watchdog(driver_, keepAlive_, outputLock_, 1ms);
    EXPECT_FALSE(Blocked(SIGINT)) << "the program's own thread keeps its signals";
    const std::array<std::uint8_t, 12> cdb{0xFF, 0x04, 0x12};
    EXPECT_TRUE(watchdog.Execute("/dev/sg1", ScsiRequest{.cdb = cdb}).completed);
    const std::lock_guard guard(mutex_);
    atReturn = notices_.size();
  }
  ASSERT_GE(notices_.size(), 2u);
  EXPECT_EQ(notices_[0], 2000ms);  // each look at the clock is a second later
  EXPECT_EQ(notices_[1], 7000ms);
  EXPECT_EQ(notices_.size(), atReturn) << "nothing after the request returned";
  EXPECT_TRUE(signalsBlocked_);
}

}  // namespace
}  // namespace qfw
