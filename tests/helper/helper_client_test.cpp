// The program's side of the helper against a helper process (the test
// build of the same session code over an emulated bridge): answers arrive
// as the bridge gave them, and a helper that refuses, dies, hangs, speaks
// another version or never starts fails the request, never with a success
// and never with a hang.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/bytes.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/scenario.h"
#include "helper/helper_pass_through.h"
#include "resources/family13_image.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_pass_through.h"
#include "tests/support/temporary_folder.h"

namespace qfw::helper {
namespace {

using namespace std::chrono_literals;

// The default scenario, which the helper process and the direct emulated bus below both load.
const std::string kScenario = std::string(QFW_SCENARIO_DIR) + "/default.json";
const std::string kBridge = "/dev/sg1";
// The chip-information read and a 40-byte Inquiry are both commands the helper passes. READ(10) of
// the disk is one it refuses.
const auto kChipInfo = test::Bytes("e0 f4 e7 00 00 00 00 00 00 00 00 00");
const auto kInquiry = test::Bytes("12 00 00 00 28 00 00 00 00 00 00 00");
const auto kRead10 = test::Bytes("28 00 00 00 00 00 00 00 01 00 00 00");

// A data-in request. The 20 s timeout is overridden only where a test needs a short one.
ScsiRequest In(const std::vector<std::uint8_t>& cdb, std::span<std::uint8_t> data, std::chrono::seconds timeout = 20s) {
  return ScsiRequest{.direction = DataDirection::In, .cdb = cdb, .dataIn = data, .timeout = timeout};
}

class HelperClientTest : public testing::Test {
 protected:
  // The test helper through the stand-in launcher, with extra options.
  std::vector<std::string> Command(const std::vector<std::string>& extra = {}) const {
    // The launcher gets the launches file first. Launches counts that file's lines, one for each
    // start of the helper.
    std::vector<std::string> command{"sh", QFW_TEST_LAUNCHER, launches_, QFW_TEST_HELPER, "--emulate", kScenario};
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
  }

  int Launches() const {
    // A file that was never written reads as 0 launches.
    std::ifstream in(launches_);
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }

  test::TemporaryFolder folder_;
  std::string launches_ = folder_.File("launches");
  // start limits how long the helper may take to start. margin is allowed on top of a request's
  // own timeout.
  HelperTimes quick_{.start = 10s, .margin = 200ms};
};

TEST_F(HelperClientTest, AnswersAreTheBridgesOwn) {
  HelperPassThrough helper(Command(), quick_);
  test::ManualClock clock;
  emu::EmulatedBus bus(clock);
  // The same scenario is installed on a bus in this process, so its answers are what the bridge
  // itself gives.
  emu::Install(emu::LoadScenario(kScenario, {.embeddedImage = Family13ImageCopy}), bus);
  emu::EmulatedPassThrough direct(bus);

  for (const auto& cdb : {kChipInfo, kInquiry}) {
    // Both buffers are pre-filled with 0xEE, so bytes that only one side writes would show up as a
    // difference.
    std::vector<std::uint8_t> viaHelper(40, 0xEE);
    std::vector<std::uint8_t> viaBus(40, 0xEE);
    const ScsiResult got = helper.Execute(kBridge, In(cdb, viaHelper));
    const ScsiResult expected = direct.Execute(kBridge, In(cdb, viaBus));
    EXPECT_TRUE(got.completed);
    EXPECT_EQ(got.opened, expected.opened);
    EXPECT_EQ(got.transferred, expected.transferred);
    EXPECT_EQ(viaHelper, viaBus) << HexBytes(cdb);
  }
  // The helper was started by the first Execute, only once for both requests.
  EXPECT_TRUE(helper.Running());
  EXPECT_EQ(Launches(), 1);
}

TEST_F(HelperClientTest, ARefusedCommandFailsAndTheHelperServesOn) {
  HelperPassThrough helper(Command(), quick_);
  std::vector<std::uint8_t> data(512, 0xEE);
  // The refusal comes before any device is opened, and the caller's buffer is left untouched.
  const ScsiResult refused = helper.Execute(kBridge, In(kRead10, data));
  EXPECT_FALSE(refused.completed);
  EXPECT_FALSE(refused.opened);
  EXPECT_EQ(refused.error, TransportError::InvalidRequest);
  EXPECT_NE(refused.detail.find("refused"), std::string::npos) << refused.detail;
  EXPECT_EQ(data, std::vector<std::uint8_t>(512, 0xEE));

  // A path that is not a candidate bridge gets NoDevice rather than a refusal, and the helper goes
  // on serving afterwards.
  const ScsiResult notACandidate = helper.Execute("/dev/sg9", In(kChipInfo, data));
  EXPECT_EQ(notACandidate.error, TransportError::NoDevice);

  EXPECT_TRUE(helper.Execute(kBridge, In(kChipInfo, data)).completed);
}

TEST_F(HelperClientTest, AHelperThatDiesInARequestFailsItAndIsNotStartedAgain) {
  // --exit-at 2 makes the helper die during the second request. The first request still completes.
  HelperPassThrough helper(Command({"--exit-at", "2"}), quick_);
  std::vector<std::uint8_t> data(16);
  EXPECT_TRUE(helper.Execute(kBridge, In(kChipInfo, data)).completed);

  const ScsiResult died = helper.Execute(kBridge, In(kChipInfo, data));
  EXPECT_FALSE(died.completed);
  EXPECT_EQ(died.error, TransportError::Io);
  EXPECT_NE(died.detail.find("ended in the middle of a request"), std::string::npos) << died.detail;
  // The helper's exit status, 3, is quoted in the failure text.
  EXPECT_NE(died.detail.find("exit status 3"), std::string::npos) << died.detail;

  // After the helper dies, requests fail at once with no new launch.
  const ScsiResult later = helper.Execute(kBridge, In(kChipInfo, data));
  EXPECT_FALSE(later.completed);
  EXPECT_NE(later.detail.find("no further requests"), std::string::npos) << later.detail;
  EXPECT_EQ(Launches(), 1);
}

TEST_F(HelperClientTest, AHungHelperFailsTheRequestWithinItsTimeOut) {
  HelperPassThrough helper(Command({"--hang-at", "1"}), quick_);
  // Started beforehand, so the start time is not counted in the measured wait.
  ASSERT_TRUE(helper.Start());
  std::vector<std::uint8_t> data(16);
  const auto before = std::chrono::steady_clock::now();
  const ScsiResult hung = helper.Execute(kBridge, In(kChipInfo, data, 1s));
  const auto waited = std::chrono::steady_clock::now() - before;

  EXPECT_FALSE(hung.completed);
  EXPECT_EQ(hung.error, TransportError::Timeout);
  EXPECT_GE(waited, 1s);
  // The upper bound is the 1 s timeout, plus the margin, plus at most 2 s for stopping the hung
  // helper.
  EXPECT_LT(waited, 1s + quick_.margin + 2s);  // the margin, and the stop's grace at most
  // A timed-out helper is stopped and not started again.
  EXPECT_FALSE(helper.Running());
  EXPECT_FALSE(helper.Execute(kBridge, In(kChipInfo, data)).completed);
  EXPECT_EQ(Launches(), 1);
}

TEST_F(HelperClientTest, AHelperOfAnotherVersionIsNotUsed) {
  // The helper greets with protocol version 2, and the client must refuse it.
  HelperPassThrough helper({"sh", QFW_TEST_LAUNCHER, launches_, QFW_TEST_HELPER, "--greet-version", "2"}, quick_);
  EXPECT_FALSE(helper.Start());
  ASSERT_TRUE(helper.StartFailure().has_value());
  EXPECT_NE(helper.StartFailure()->find("protocol version 2"), std::string::npos) << *helper.StartFailure();

  std::vector<std::uint8_t> data(16);
  const ScsiResult result = helper.Execute(kBridge, In(kChipInfo, data));
  EXPECT_FALSE(result.completed);
  // Requests after a refused greeting fail with AccessDenied and do not launch the helper again.
  EXPECT_EQ(result.error, TransportError::AccessDenied);
  EXPECT_EQ(Launches(), 1);
}

struct LauncherCase {
  const char* name;
  std::vector<std::string> command;
  const char* says;
};

void PrintTo(const LauncherCase& c, std::ostream* out) { *out << c.name; }

class LauncherFailure : public testing::TestWithParam<LauncherCase> {};

TEST_P(LauncherFailure, SaysWhyTheHelperDidNotStart) {
  // No test helper is involved, so only the launcher's exit or output decides the failure text.
  HelperPassThrough helper(GetParam().command, {.start = 10s, .margin = 200ms});
  EXPECT_FALSE(helper.Start());
  ASSERT_TRUE(helper.StartFailure().has_value());
  EXPECT_NE(helper.StartFailure()->find(GetParam().says), std::string::npos) << *helper.StartFailure();
  // A second Start returns false from the failure it kept, without launching again.
  EXPECT_FALSE(helper.Start());  // tried once
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, LauncherFailure,
    testing::Values(LauncherCase{"launcher missing", {"/nonexistent/pkexec", "/x"}, "No such file"},
                    LauncherCase{"no authentication agent", {"sh", "-c", "exit 127"}, "SSH"},
                    LauncherCase{"authentication dismissed", {"sh", "-c", "exit 126"}, "dismissed"},
                    LauncherCase{"helper fails at once", {"sh", "-c", "exit 4"}, "exit status 4"},
                    LauncherCase{"not a helper", {"sh", "-c", "echo hello; sleep 5"}, "frame"}),
    [](const auto& param_info) {
      std::string name = param_info.param.name;
      // gtest parameter names may hold only letters, digits and underscores, so every other
      // character becomes an underscore.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

std::string Contents(const std::string& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file the helper's standard error goes to in place of the program's.
class LogFile {
 public:
  // O_EXCL makes opening fail if the file already exists. O_CLOEXEC keeps the log descriptor out
  // of processes started by exec, except where it is passed on as standard error.
  explicit LogFile(std::string path)
      : path_(std::move(path)), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {}
  ~LogFile() { ::close(fd_); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  int Fd() const { return fd_; }
  std::string Text() const { return Contents(path_); }

 private:
  std::string path_;
  int fd_;
};

// What the launcher writes while the helper starts stays off the program's
// standard error: the one message about the failed start quotes its first
// line, with control characters escaped.
struct LauncherWordsCase {
  const char* name;
  const char* script;
  std::vector<std::string> says;
  const char* neverSays;
};

void PrintTo(const LauncherWordsCase& c, std::ostream* out) { *out << c.name; }

class LauncherWords : public testing::TestWithParam<LauncherWordsCase> {};

TEST_P(LauncherWords, AreQuotedInTheOneMessageOnly) {
  test::TemporaryFolder folder;
  const LogFile log(folder.File("stderr"));
  // The log descriptor takes the place of the program's standard error for the launcher and the
  // helper.
  HelperPassThrough helper({"sh", "-c", GetParam().script}, {.start = 10s, .margin = 200ms}, log.Fd());
  EXPECT_FALSE(helper.Start());
  ASSERT_TRUE(helper.StartFailure().has_value());
  for (const std::string& part : GetParam().says) {
    EXPECT_NE(helper.StartFailure()->find(part), std::string::npos) << *helper.StartFailure();
  }
  EXPECT_EQ(helper.StartFailure()->find(GetParam().neverSays), std::string::npos) << *helper.StartFailure();
  // Nothing the launcher wrote before failing was passed on. It appears only as the quote in
  // StartFailure.
  EXPECT_EQ(log.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, LauncherWords,
    testing::Values(
        LauncherWordsCase{"pkexec not authorised",
                          "printf 'Error executing command as another user: Not authorized\\n\\n"
                          "This incident has been reported.\\n' >&2; exit 127",
                          {"SSH", "; sh said: Error executing command as another user: Not authorized"},
                          "incident"},
        LauncherWordsCase{"a control character",
                          "printf '\\nbad \\033[2J screen\\n' >&2; exit 4",
                          {"exit status 4); sh said: bad \\x1b[2J screen"},
                          "\033"},
        LauncherWordsCase{"nothing said", "exit 126", {"dismissed"}, "said"}),
    [](const auto& param_info) {
      std::string name = param_info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Once the helper has greeted, its log reaches the program's standard error
// as it comes: a refusal's line is there when the refused request returns.
TEST_F(HelperClientTest, TheStartedHelpersLogIsPassedOnAsItComes) {
  const LogFile log(folder_.File("stderr"));
  HelperPassThrough helper(Command(), quick_, log.Fd());
  std::vector<std::uint8_t> data(512);
  EXPECT_TRUE(helper.Execute(kBridge, In(kChipInfo, data)).completed);
  // The refused request returns only after the helper's log line about it has reached the log
  // file.
  EXPECT_FALSE(helper.Execute(kBridge, In(kRead10, data)).completed);
  EXPECT_NE(log.Text().find("refused a request for " + kBridge), std::string::npos) << log.Text();
}

// The terminal's Ctrl-C and hang-up reach every process of the program's
// group, the helper among them; the helper must not die in the middle of
// the program's firmware write, which the program finishes first.
TEST_F(HelperClientTest, TheInstalledHelperOutlivesTheTerminalsStopSignals) {
  const std::string pidFile = folder_.File("helper.pid");
  // A background job in a non-interactive shell gets /dev/null as its standard input unless one is
  // given. Saving standard input on fd 3 lets the helper keep the client's channel. $! gives the
  // helper's own pid.
  HelperPassThrough helper({"sh", "-c", "exec 3<&0; \"$0\" <&3 3<&- & echo $! > \"$1\"; wait $!", QFW_INSTALLED_HELPER, pidFile},
                           quick_);
  ASSERT_TRUE(helper.Start());
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  // The signals go straight to the helper's pid, as a terminal would send them to its process
  // group.
  for (const int stop : {SIGINT, SIGHUP, SIGQUIT}) ASSERT_EQ(::kill(pid, stop), 0);

  std::vector<std::uint8_t> data(16);
  // Answering with NoDevice for a path that does not exist shows that the helper is still alive
  // after the signals.
  const ScsiResult result = helper.Execute("/dev/sg-none", In(kChipInfo, data));
  EXPECT_TRUE(helper.Running());
  EXPECT_EQ(result.error, TransportError::NoDevice) << result.detail;  // answered: it lives
}

// A bridge lock's descriptor that reached a root helper would keep the
// bridge locked after the program let it go.
TEST_F(HelperClientTest, TheHelperGetsNoDescriptorOfTheProgramsBeyondItsOwn) {
  // Without close-on-exec this descriptor would pass into the helper unless the client closes it
  // when starting the helper.
  const int planted = ::open(folder_.File("lock").c_str(), O_RDWR | O_CREAT, 0600);  // not close-on-exec
  ASSERT_GE(planted, 3);
  const std::string seen = folder_.File("descriptors");
  // The shell lists its own descriptors and then becomes the helper by exec, so the list is what
  // the helper holds.
  HelperPassThrough helper({"sh", "-c", "ls /proc/$$/fd > \"$1\"; exec \"$0\" --emulate \"$2\"", QFW_TEST_HELPER,
                            seen, kScenario},
                           quick_);
  ASSERT_TRUE(helper.Start());
  ::close(planted);
  std::ifstream in(seen);
  std::vector<std::string> descriptors;
  for (std::string fd; in >> fd;) descriptors.push_back(fd);
  EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), std::to_string(planted)), 0)
      << testing::PrintToString(descriptors);
  // Descriptor 0, the helper's channel, is listed exactly once.
  EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), "0"), 1);
}

TEST_F(HelperClientTest, TheInstalledHelperTakesNoOptions) {
  // The installed helper exits with status 2 when given any option, such as --sysfs.
  HelperPassThrough helper({QFW_INSTALLED_HELPER, "--sysfs", "/tmp"}, quick_);
  EXPECT_FALSE(helper.Start());
  EXPECT_NE(helper.StartFailure()->find("exit status 2"), std::string::npos) << *helper.StartFailure();
}

TEST_F(HelperClientTest, ARequestOverTheLimitsIsNotSent) {
  HelperPassThrough helper(Command(), quick_);
  // 65537 bytes is one more than 64 KiB. The request is turned down before the helper is launched,
  // so no launch is recorded.
  std::vector<std::uint8_t> data(65537);
  const ScsiResult result = helper.Execute(kBridge, In(kChipInfo, data));
  EXPECT_EQ(result.error, TransportError::InvalidRequest);
  EXPECT_FALSE(helper.Running());
  EXPECT_EQ(Launches(), 0);
}

}  // namespace
}  // namespace qfw::helper
