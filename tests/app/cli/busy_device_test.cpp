// A bridge whose flash stays busy, in virtual time: every command keeps
// telling the user, with the time the bridge has been busy, and none takes
// the 0xFF such a flash reads as for its contents.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "flash/image_layout.h"
#include "tests/app/cli/cli_rig.h"

namespace qfw::cli {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

constexpr const char* kPath = "/dev/sg1";
constexpr std::string_view kNotice = "device busy, do not unplug the bridge... (";

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Collects the lines written to it with the virtual time each one ended at.
class TimedLines final : public std::streambuf {
 public:
  explicit TimedLines(const Clock& clock) : clock_(clock) {}

  struct Line {
    std::chrono::milliseconds at;
    std::string text;
  };
  std::vector<Line> lines;

  // The busy notices among them.
  std::vector<Line> Notices() const {
    std::vector<Line> notices;
    for (const Line& line : lines) {
      if (line.text.starts_with(kNotice)) notices.push_back(line);
    }
    return notices;
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (c == '\n') {
      lines.push_back({clock_.Now(), current_});
      current_.clear();
    } else {
      current_ += static_cast<char>(c);
    }
    return c;
  }

 private:
  const Clock& clock_;
  std::string current_;
};

std::string NoticeText(std::chrono::seconds busy) {
  return std::string(kNotice) + std::to_string(busy.count()) + " s)";
}

class BusyDeviceTest : public test::CliRig {
 protected:
  BusyDeviceTest() {
    static_cast<std::ios&>(out_).rdbuf(&outLines_);
    static_cast<std::ios&>(err_).rdbuf(&errLines_);
  }
  ~BusyDeviceTest() override {
    static_cast<std::ios&>(out_).rdbuf(out_.rdbuf());
    static_cast<std::ios&>(err_).rdbuf(err_.rdbuf());
  }

  // The first notice 2 s into the busy time, then one every 5 s, each with
  // the time so far; busyFrom: when the flash was first found busy.
  static void ExpectNoticesEveryFiveSeconds(const std::vector<TimedLines::Line>& notices, std::size_t count,
                                            std::chrono::milliseconds busyFrom = 0ms) {
    ASSERT_EQ(notices.size(), count);
    for (std::size_t i = 0; i < notices.size(); ++i) {
      const auto busy = std::chrono::seconds(2 + 5 * i);
      EXPECT_EQ(notices[i].at, busyFrom + busy) << i;
      EXPECT_EQ(notices[i].text, NoticeText(busy)) << i;
    }
  }
  std::string AllOf(const TimedLines& stream) const {
    std::string text;
    for (const auto& line : stream.lines) text += line.text + "\n";
    return text;
  }

  TimedLines outLines_{clock_};
  TimedLines errLines_{clock_};
};

// A flash that could not be read is not said to need the update: whether it
// does is not known.
TEST_F(BusyDeviceTest, ListAndInfoTellWhileTheFlashDoesNotAnswerAndSayItCouldNotBeRead) {
  AddBridge(kPath, "QRS642").SetStayBusy(true);
  EXPECT_EQ(Run({"list"}).code, ExitCode::Success);
  ExpectNoticesEveryFiveSeconds(outLines_.Notices(), 1);
  EXPECT_TRUE(Contains(AllOf(outLines_), "  update:   unknown: the flash could not be read (switch the bridge off and "
                                         "on, then look again)\n"))
      << AllOf(outLines_);
  EXPECT_LT(clock_.Now(), 6s);  // one flash-ready wait, and no read after it

  const auto start = clock_.Now();
  outLines_.lines.clear();
  EXPECT_EQ(Run({"info", "-d", kPath}).code, ExitCode::Success);
  ExpectNoticesEveryFiveSeconds(outLines_.Notices(), 1, start);
}

TEST_F(BusyDeviceTest, EachBusyBridgeHasItsOwnBusyTime) {
  AddBridge("/dev/sg1", "QRS642").SetStayBusy(true);
  AddBridge("/dev/sg2", "QRS642").SetStayBusy(true);
  EXPECT_EQ(Run({"list"}).code, ExitCode::Success);
  const auto notices = outLines_.Notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].text, NoticeText(2s));
  EXPECT_EQ(notices[1].text, NoticeText(2s));
  EXPECT_GT(notices[1].at, notices[0].at + 5s);
}

TEST_F(BusyDeviceTest, WithJsonTheNoticesGoToStandardError) {
  AddBridge(kPath, "QRS642").SetStayBusy(true);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "--json"}, std::vector<std::string>{"info", "-d", kPath, "--json"}}) {
    outLines_.lines.clear();
    errLines_.lines.clear();
    EXPECT_EQ(Run(args).code, ExitCode::Success) << args[0];
    EXPECT_TRUE(nlohmann::json::accept(AllOf(outLines_))) << AllOf(outLines_);
    EXPECT_EQ(errLines_.Notices().size(), 1u) << args[0];
  }
}

TEST_F(BusyDeviceTest, UpdateTellsAllAlongThatTheBridgeIsBusyAndWritesNothing) {
  AddBridge(kPath, "QRS642", test::OlderFlash13()).SetStayBusy(true);
  const std::string backup = (folder_ / "former.bin").string();
  EXPECT_EQ(Run({"update", "--yes", "--backup", backup}).code, ExitCode::Failure);
  // The scan's flash read, then the backup's: one busy time of 10 s.
  ExpectNoticesEveryFiveSeconds(outLines_.Notices(), 2);
  EXPECT_TRUE(Contains(AllOf(errLines_), "cannot read the flash of /dev/sg1 for the backup; nothing was written."));
  EXPECT_TRUE(Contains(AllOf(errLines_), "stayed busy and did not become ready"));
  EXPECT_FALSE(std::filesystem::exists(backup));
  EXPECT_EQ(FlashOf(kPath), test::OlderFlash13());
  EXPECT_TRUE(Bridge(kPath).Log().size() > 0);
  EXPECT_FALSE(Contains(AllOf(outLines_), "Saved"));
}

TEST_F(BusyDeviceTest, BackupOfABusyFlashSavesNothing) {
  AddBridge(kPath, "QRS642", test::OlderFlash13()).SetStayBusy(true);
  const std::string file = (folder_ / "saved.bin").string();
  EXPECT_EQ(Run({"backup", "-d", kPath, "-o", file}).code, ExitCode::Failure);
  ExpectNoticesEveryFiveSeconds(outLines_.Notices(), 1);
  EXPECT_TRUE(Contains(AllOf(errLines_), "cannot read the flash of /dev/sg1"));
  EXPECT_TRUE(Contains(AllOf(errLines_), "stayed busy"));
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A restore saves the flash first: a flash that stays busy cannot be read,
// so nothing is written, and the user hears why while it waits.
TEST_F(BusyDeviceTest, ARestoreToAFlashThatStaysBusyWritesNothing) {
  auto& bridge = AddBridge(kPath, "QRS642", test::EmbeddedImage13());
  bridge.SetStayBusy(true);
  const std::string file = (folder_ / "saved.bin").string();
  test::WriteFile(file, test::OlderFlash13());
  EXPECT_EQ(Run({"restore", "--yes", "-d", kPath, file}).code, ExitCode::Failure);
  EXPECT_FALSE(Contains(AllOf(outLines_), "verified it"));
  EXPECT_TRUE(Contains(AllOf(errLines_), "for the backup; nothing was written")) << AllOf(errLines_);
  EXPECT_TRUE(Contains(AllOf(errLines_), "stayed busy"));
  const auto notices = outLines_.Notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices[0].text, NoticeText(2s));
  const Bytes image = test::EmbeddedImage13();
  const Bytes flash = FlashOf(kPath);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

}  // namespace
}  // namespace qfw::cli
