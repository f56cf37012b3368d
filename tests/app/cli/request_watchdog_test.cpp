// The request watchdog's thread: it keeps the busy notices going while a
// request blocks, stops once the request returns, and takes no signals.
// Its time is a clock that moves on a second whenever it is looked at, so
// nothing sleeps for real; the test waits only for the notices.

#include "platform/request_watchdog.h"

#include "app/cli/authorisation_wait.h"
#include "helper/helper_routing.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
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

class AuthorisingHelper;

class RequestWatchdogTest : public testing::Test {
 protected:
  friend class AuthorisingHelper;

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

// The helper, started for the first request that wanted it, whose start
// waits for the user's authorisation while the clock runs on; then its
// request blocks until a busy notice has come.
class AuthorisingHelper final : public helper::HelperDriver {
 public:
  AuthorisingHelper(RequestWatchdogTest& test, Clock& clock) : test_(test), clock_(clock) {}
  bool Start() override {
    for (int second = 0; second < 20; ++second) {
      (void)clock_.Now();
      std::this_thread::sleep_for(1ms);  // the watchdog looks meanwhile
    }
    const std::lock_guard guard(test_.mutex_);
    noticesDuringStart = test_.notices_.size();
    running_ = true;
    return true;
  }
  bool Running() const override { return running_; }
  const std::optional<std::string>& StartFailure() const override { return failure_; }
  ScsiResult Execute(const std::string&, const ScsiRequest&) override {
    std::unique_lock lock(test_.mutex_);
    test_.changed_.wait_for(lock, 10s, [this] { return !test_.notices_.empty(); });
    return {.opened = true, .completed = true};
  }

  std::size_t noticesDuringStart = 0;

 private:
  RequestWatchdogTest& test_;
  Clock& clock_;
  bool running_ = false;
  std::optional<std::string> failure_;
};

// The node may not be opened by this user.
class DeniedDriver final : public PassThrough {
 public:
  ScsiResult Execute(const std::string&, const ScsiRequest&) override {
    return {.error = TransportError::AccessDenied};
  }
};

// Nothing is sent to a bridge while pkexec waits for the user: no busy
// notice then; the request's busy time runs from the start's end.
TEST_F(RequestWatchdogTest, NoBusyNoticeWhileTheHelperWaitsForAuthorisation) {
  AuthorisingHelper helper(*this, clock_);
  DeniedDriver direct;
  cli::AuthorisationWait authorisation;
  authorisation.Attach(keepAlive_, &outputLock_);
  helper::HelperRouting routing(direct, helper,
                                {.mode = helper::HelperMode::Auto,
                                 .starting = [&authorisation] { authorisation.Begin(); },
                                 .started = [&authorisation] { authorisation.End(); }});
  {
    RequestWatchdog watchdog(routing, keepAlive_, outputLock_, 1ms);
    const std::array<std::uint8_t, 12> cdb{0xFF, 0x04, 0x12};
    EXPECT_TRUE(watchdog.Execute("/dev/sg1", ScsiRequest{.cdb = cdb}).completed);
  }
  EXPECT_EQ(helper.noticesDuringStart, 0u);
  ASSERT_FALSE(notices_.empty());
  EXPECT_LT(notices_[0], 10s) << "counted from the start's end, not the request's";
}

}  // namespace
}  // namespace qfw
