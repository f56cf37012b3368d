// Which requests go through the helper, and when it is started: by mode,
// by whether the program runs as root, and by what the nodes allow.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/helper_routing.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw::helper {
namespace {

using namespace std::chrono_literals;

const std::string kOpen = "/dev/sg1";    // this user may open it
const std::string kDenied = "/dev/sg2";  // this user may not
const auto kCdb = test::Bytes("e0 f4 e7 00 00 00 00 00 00 00 00 00");

// Start counts each call and succeeds only when startable, keeping a failure text otherwise.
// Execute records every path it gets, even while not running.
class FakeHelper final : public HelperDriver {
 public:
  bool Start() override {
    ++starts;
    running = startable;
    if (!startable) failure = "the authentication was dismissed";
    return running;
  }
  bool Running() const override { return running; }
  const std::optional<std::string>& StartFailure() const override { return failure; }
  ScsiResult Execute(const std::string& path, const ScsiRequest&) override {
    paths.push_back(path);
    // A test that finds helper.paths empty shows the routing never handed a request to a helper
    // that is not running.
    if (!running) return ScsiResult{.error = TransportError::AccessDenied, .detail = failure.value_or("")};
    return ScsiResult{.opened = true, .completed = true};
  }

  bool startable = true;
  bool running = false;
  int starts = 0;
  std::optional<std::string> failure;
  std::vector<std::string> paths;
};

// The direct driver: kDenied cannot be opened.
class DirectDriver final : public PassThrough {
 public:
  ScsiResult Execute(const std::string& path, const ScsiRequest&) override {
    paths.push_back(path);
    // Only kDenied fails, and only with AccessDenied, the error that sends a request to the
    // helper.
    if (path == kDenied) return ScsiResult{.error = TransportError::AccessDenied};
    return ScsiResult{.opened = true, .completed = true};
  }
  std::vector<std::string> paths;
};

ScsiRequest Request() { return ScsiRequest{.direction = DataDirection::In, .cdb = kCdb, .timeout = 20s}; }

struct Rig {
  // The callbacks capture this, which works because routing is declared last and is built after
  // every member it refers to.
  explicit Rig(HelperMode mode, bool root = false)
      : routing(direct, helper,
                {.mode = mode,
                 .root = root,
                 .accessDenied = [](const std::string& path) { return path == kDenied; },
                 .starting = [this] { ++startNotices; },
                 .started = [this] { ++startEnds; },
                 .failed = [this](const std::string& text) { failures.push_back(text); }}) {}

  ScsiResult Send(const std::string& path) { return routing.Execute(path, Request()); }

  DirectDriver direct;
  FakeHelper helper;
  int startNotices = 0;
  int startEnds = 0;  // the wait for authorisation is over, however it ended
  std::vector<std::string> failures;
  HelperRouting routing;
};

struct PrepareCase {
  const char* name;
  HelperMode mode;
  bool root;
  std::vector<std::string> candidates;
  bool starts;
};

// Gives failures a readable case name instead of a dump of the struct's bytes.
void PrintTo(const PrepareCase& c, std::ostream* out) { *out << c.name; }

class HelperPrepare : public testing::TestWithParam<PrepareCase> {};

TEST_P(HelperPrepare, StartsTheHelperBeforeTheScanOnlyWhenNeeded) {
  const PrepareCase& c = GetParam();
  Rig rig(c.mode, c.root);
  // Prepare may start the helper at most once; each case says whether it must.
  rig.routing.Prepare(c.candidates);
  EXPECT_EQ(rig.helper.starts, c.starts ? 1 : 0);
  EXPECT_EQ(rig.startNotices, c.starts ? 1 : 0);

  // Every request of the scan then goes one way.
  for (const std::string& path : c.candidates) rig.Send(path);
  // Once the helper is up, every candidate goes to it, including kOpen, and none goes directly.
  if (c.starts) {
    EXPECT_EQ(rig.helper.paths, c.candidates);
    EXPECT_TRUE(rig.direct.paths.empty());
  } else {
    EXPECT_TRUE(rig.helper.paths.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HelperPrepare,
    testing::Values(PrepareCase{"auto, a node this user may not open", HelperMode::Auto, false, {kOpen, kDenied}, true},
                    PrepareCase{"auto, every node open", HelperMode::Auto, false, {kOpen}, false},
                    PrepareCase{"auto, no candidate", HelperMode::Auto, false, {}, false},
                    PrepareCase{"auto as root", HelperMode::Auto, true, {kDenied}, false},
                    PrepareCase{"never", HelperMode::Never, false, {kDenied}, false},
                    PrepareCase{"always, every node open", HelperMode::Always, false, {kOpen}, true}));

TEST(HelperRouting, NeverLeavesADeniedRequestDenied) {
  Rig rig(HelperMode::Never);
  const ScsiResult result = rig.Send(kDenied);
  EXPECT_EQ(result.error, TransportError::AccessDenied);
  EXPECT_EQ(rig.helper.starts, 0);
}

// A bridge plugged in after the scan, whose node this user may not open.
TEST(HelperRouting, AutoStartsTheHelperAtTheFirstDeniedRequestAndKeepsToIt) {
  Rig rig(HelperMode::Auto);
  rig.routing.Prepare({kOpen});
  EXPECT_TRUE(rig.Send(kOpen).completed);
  EXPECT_EQ(rig.helper.starts, 0);

  // kDenied is tried directly first; the AccessDenied answer starts the helper, which then repeats
  // the request.
  EXPECT_TRUE(rig.Send(kDenied).completed);
  EXPECT_TRUE(rig.Send(kOpen).completed);
  EXPECT_EQ(rig.helper.starts, 1);
  EXPECT_EQ(rig.startEnds, 1);
  // After the start even kOpen goes through the helper, so the direct driver saw only the two
  // requests sent before that.
  EXPECT_EQ(rig.direct.paths, (std::vector<std::string>{kOpen, kDenied}));
  EXPECT_EQ(rig.helper.paths, (std::vector<std::string>{kDenied, kOpen}));
}

TEST(HelperRouting, AHelperThatCannotStartIsToldOnceAndNotTriedAgain) {
  Rig rig(HelperMode::Auto);
  rig.helper.startable = false;
  rig.routing.Prepare({kDenied});
  const ScsiResult first = rig.Send(kDenied);
  // The second request starts nothing: a failed start is kept and reported once.
  const ScsiResult second = rig.Send(kDenied);

  EXPECT_EQ(first.error, TransportError::AccessDenied);
  EXPECT_EQ(second.error, TransportError::AccessDenied);
  EXPECT_EQ(rig.helper.starts, 1);
  // The end of the wait is signalled even though the start failed.
  EXPECT_EQ(rig.startEnds, 1);
  EXPECT_EQ(rig.failures, std::vector<std::string>{"the authentication was dismissed"});
  EXPECT_TRUE(rig.helper.paths.empty());
}

TEST(HelperRouting, AlwaysWithoutAHelperSendsNothingDirectly) {
  Rig rig(HelperMode::Always);
  rig.helper.startable = false;
  // Always never falls back to the direct driver, and the failure is reported only once across
  // both requests.
  EXPECT_FALSE(rig.Send(kOpen).completed);
  EXPECT_FALSE(rig.Send(kOpen).completed);
  EXPECT_TRUE(rig.direct.paths.empty());
  EXPECT_EQ(rig.failures.size(), 1u);
}

}  // namespace
}  // namespace qfw::helper
