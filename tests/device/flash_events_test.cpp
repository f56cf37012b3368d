// What the commands tell about the flash as they go: every flash command
// through the transport's hub, what a status read found, why a request
// failed; and nothing for the other commands.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "device/commands.h"
#include "device/flash_events.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

// Every handler below checks that events carry this path.
const std::string kPath = "/dev/sg2";

// Stores every event it hears, in arrival order, so tests can compare whole sequences; the path
// check runs inside each handler.
class HeardEvents final : public FlashEvents {
 public:
  void OnFlashCommand(const std::string& path, const FlashCommand& command) override {
    EXPECT_EQ(path, kPath);
    commands.push_back(command);
  }
  void OnFlashState(const std::string& path, FlashState state) override {
    EXPECT_EQ(path, kPath);
    states.push_back(state);
  }
  void OnRequestFailed(const std::string& path, TransportError error) override {
    EXPECT_EQ(path, kPath);
    failures.push_back(error);
  }
  std::vector<FlashCommand> commands;
  std::vector<FlashState> states;
  std::vector<TransportError> failures;
};

std::array<std::uint8_t, 8192> gBuffer{};
std::span<std::uint8_t> Buf(std::size_t n) { return std::span(gBuffer).first(n); }

struct CommandCase {
  const char* name;
  std::function<void(Transport&)> send;
  std::optional<FlashCommand> told;  // nothing: the command tells no flash event
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Rows list the event as activity, address, length and the completed flag. The address is the one
// the command sends, so 0x01ABCDEF becomes 0xABCDEF, and erases carry length 0. Memory, ROM,
// inquiry and mode commands tell no flash event.
const std::vector<CommandCase>& Cases() {
  using enum FlashActivity;
  static const std::vector<CommandCase> cases = {
      {"FlashRead", [](Transport& t) { CmdFlashRead(t, kPath, 0x12345, Buf(256)); },
       FlashCommand{Read, 0x12345, 256, true}},
      {"FlashReadKeepsLow24Bits", [](Transport& t) { CmdFlashRead(t, kPath, 0x01ABCDEF, Buf(128)); },
       FlashCommand{Read, 0xABCDEF, 128, true}},
      {"FlashWrite", [](Transport& t) { CmdFlashWrite(t, kPath, 0xC000, Buf(8192)); },
       FlashCommand{Write, 0xC000, 8192, true}},
      {"FlashChipErase", [](Transport& t) { CmdFlashChipErase(t, kPath); }, FlashCommand{Erase, 0, 0, true}},
      {"FlashSectorErase", [](Transport& t) { CmdFlashSectorErase(t, kPath, 0x8000); },
       FlashCommand{Erase, 0x8000, 0, true}},
      {"ReadFlashBlock", [](Transport& t) { (void)CmdReadFlashBlock(t, kPath, 0x2000, Buf(8192)); },
       FlashCommand{Read, 0x2000, 8192, true}},
      {"WriteFlashBlock", [](Transport& t) { CmdWriteFlashBlock(t, kPath, 0x1000, Buf(4096), 2); },
       FlashCommand{Write, 0x1000, 4096, true}},
      {"ReadMemory", [](Transport& t) { CmdReadMemory(t, kPath, Buf(4), 0x7058); }, std::nullopt},
      {"RomRead", [](Transport& t) { CmdRomRead(t, kPath, 0, Buf(512)); }, std::nullopt},
      {"Inquiry", [](Transport& t) { Inquiry(t, kPath, Buf(36)); }, std::nullopt},
      {"ModeLeave", [](Transport& t) { CmdModeLeave(t, kPath); }, std::nullopt},
  };
  return cases;
}

// Members are built in declaration order: the transport needs the driver, and the subscription
// needs both the hub and heard. The subscription is destroyed first, ending before heard goes
// away.
class FlashCommandEventTest : public testing::TestWithParam<CommandCase> {
 protected:
  test::ScriptedPassThrough driver;
  Transport transport{driver};
  HeardEvents heard;
  FlashEventSubscription subscription{transport.FlashNews(), heard};
};

TEST_P(FlashCommandEventTest, TellsWhatReachedTheFlash) {
  GetParam().send(transport);
  if (GetParam().told) {
    ASSERT_EQ(heard.commands.size(), 1u);
    EXPECT_EQ(heard.commands[0], *GetParam().told);
  } else {
    EXPECT_TRUE(heard.commands.empty());
  }
  // A successful command, flash or not, tells no state and no failure.
  EXPECT_TRUE(heard.states.empty());
  EXPECT_TRUE(heard.failures.empty());
}

// A request that opened the device but failed still reached it: a write or
// erase may have changed the flash. One that never opened told nothing.
TEST_P(FlashCommandEventTest, FailedRequestTellsWhyAndWhetherItReachedTheDevice) {
  // The request opens but fails, which reports Io; a flash command is still told, with completed
  // cleared, because it reached the device.
  driver.FailNextRequests(1);
  GetParam().send(transport);
  EXPECT_EQ(heard.failures, std::vector{TransportError::Io});
  if (GetParam().told) {
    FlashCommand expected = *GetParam().told;
    expected.completed = false;
    ASSERT_EQ(heard.commands.size(), 1u);
    EXPECT_EQ(heard.commands[0], expected);
  }
  // Assigning a fresh value empties the three vectors of the same subscribed object, so it goes on
  // hearing the second send.
  heard = HeardEvents{};
  // A failed open reports NoDevice and no flash command, for flash commands too.
  driver.FailNextOpens(1);
  GetParam().send(transport);
  EXPECT_TRUE(heard.commands.empty());
  EXPECT_EQ(heard.failures, std::vector{TransportError::NoDevice});
}

INSTANTIATE_TEST_SUITE_P(Commands, FlashCommandEventTest, testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The status read's answer: the busy bit, a read without a status byte
// (busy, as the ready wait counts it), and no answer at all.
TEST(FlashStateEvent, StatusReadTellsWhatItFound) {
  struct Case {
    const char* name;
    std::function<void(test::ScriptedPassThrough&)> script;
    FlashState state;
  };
  const std::vector<Case> cases = {
      {"ready", [](auto& d) { d.Answer("ff 04 12", {0x00}); }, FlashState::Ready},
      {"busy bit", [](auto& d) { d.Answer("ff 04 12", {0x03}); }, FlashState::Busy},
      {"no status byte", [](auto& d) { d.Answer("ff 04 12", {}); }, FlashState::Busy},
      {"request failed", [](auto& d) { d.FailNextRequests(1); }, FlashState::NoAnswer},
      {"device gone", [](auto& d) { d.FailNextOpens(1); }, FlashState::NoAnswer},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure inside this loop iteration.
    SCOPED_TRACE(c.name);
    test::ScriptedPassThrough driver;
    Transport transport(driver);
    HeardEvents heard;
    // A new subscription each iteration, so each case hears only its own status read.
    const FlashEventSubscription subscription(transport.FlashNews(), heard);
    c.script(driver);
    std::uint8_t status = 0;
    CmdFlashStatus(transport, kPath, status);
    // Exactly one state for one status read, and that read tells no flash command.
    EXPECT_EQ(heard.states, std::vector{c.state});
    EXPECT_TRUE(heard.commands.empty());
  }
}

// Two subscribers each hear the one erase sent while both subscriptions exist. Once the block ends
// the subscriptions are gone, so the second erase reaches neither and both counts stay at 1.
TEST(FlashEventHub, HandsEventsToSubscribersWhileTheySubscribe) {
  test::ScriptedPassThrough driver;
  Transport transport(driver);
  HeardEvents first;
  HeardEvents second;
  {
    const FlashEventSubscription one(transport.FlashNews(), first);
    const FlashEventSubscription two(transport.FlashNews(), second);
    CmdFlashChipErase(transport, kPath);
  }
  CmdFlashChipErase(transport, kPath);
  EXPECT_EQ(first.commands.size(), 1u);
  EXPECT_EQ(second.commands.size(), 1u);
}

}  // namespace
}  // namespace qfw
