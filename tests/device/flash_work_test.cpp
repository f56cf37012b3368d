// The record of a piece of work's flash commands: whether the flash may
// have changed, where it was written, and why requests failed.

#include <gtest/gtest.h>

#include <vector>

#include "device/commands.h"
#include "device/flash_work.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

// The recorder is fed events for this path.
const std::string kPath = "/dev/sg1";

// A sequence of flash command events and what the recorded work must show after them; written
// ranges are start and length.
struct WorkCase {
  const char* name;
  std::vector<FlashCommand> commands;
  bool flashChanged;
  std::vector<FlashRange> written;
};

void PrintTo(const WorkCase& c, std::ostream* os) { *os << c.name; }

// Reads change nothing, even failed ones. A failed write or any erase marks the flash changed but
// adds no range. Adjoining writes merge: 0+4096, 4096+4096 and 8192+8192 give {0, 16384}. Ranges
// are kept in address order, and a write over 0..65536 swallows both smaller ones.
const std::vector<WorkCase>& Cases() {
  using enum FlashActivity;
  static const std::vector<WorkCase> cases = {
      {"ReadsChangeNothing", {{Read, 0, 8192, true}, {Read, 0, 8192, false}}, false, {}},
      {"AFailedWriteMayHaveChangedTheFlash", {{Write, 0, 8192, false}}, true, {}},
      {"AnEraseChangesTheFlash", {{Erase, 0x8000, 0, true}}, true, {}},
      {"AdjoiningWritesJoin",
       {{Write, 0, 4096, true}, {Write, 4096, 4096, true}, {Write, 8192, 8192, true}},
       true,
       {{0, 16384}}},
      {"ApartWritesStayApartInAddressOrder",
       {{Write, 0xC000, 256, true}, {Write, 0, 4096, true}},
       true,
       {{0, 4096}, {0xC000, 256}}},
      {"ARetryOverWrittenRangesJoinsThemAll",
       {{Write, 0, 4096, true}, {Write, 0x8000, 4096, true}, {Write, 0, 65536, true}},
       true,
       {{0, 65536}}},
  };
  return cases;
}

class FlashWorkTest : public testing::TestWithParam<WorkCase> {};

TEST_P(FlashWorkTest, RecordsWhatTheCommandsDid) {
  test::ScriptedPassThrough driver;
  Transport transport(driver);
  // The recorder hears the transport's hub from its construction on.
  FlashWorkRecorder recorder(transport);
  // Events go straight into the hub, with no request sent, so only the recorder's handling is
  // tested.
  for (const FlashCommand& command : GetParam().commands) transport.FlashNews().OnFlashCommand(kPath, command);
  EXPECT_EQ(recorder.Work().flashChanged, GetParam().flashChanged);
  EXPECT_EQ(recorder.Work().written, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Commands, FlashWorkTest, testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Through the real commands: each reason once in order, and the flash
// stayed busy only when the last status read answered busy.
TEST(FlashWorkRecorder, KeepsWhyRequestsFailedAndWhetherTheFlashStayedBusy) {
  test::ScriptedPassThrough driver;
  Transport transport(driver);
  std::uint8_t status = 0;
  {
    FlashWorkRecorder recorder(transport);
    driver.FailNextRequests(2);
    // The two failed requests both report Io, and the failed open that follows reports NoDevice.
    CmdFlashStatus(transport, kPath, status);
    CmdFlashStatus(transport, kPath, status);
    driver.FailNextOpens(1);
    CmdFlashStatus(transport, kPath, status);
    driver.Answer("ff 04 12", {0x01});
    // This read answers busy and comes last, so the flash counts as still busy.
    CmdFlashStatus(transport, kPath, status);
    EXPECT_EQ(recorder.Work().failures, (std::vector{TransportError::Io, TransportError::NoDevice}));
    EXPECT_TRUE(recorder.Work().flashStayedBusy);
    EXPECT_FALSE(recorder.Work().flashChanged);
  }
  // A new recorder starts empty and sees only events after its construction; the earlier
  // recorder's failures do not carry over.
  FlashWorkRecorder later(transport);
  CmdFlashStatus(transport, kPath, status);
  driver.FailNextOpens(1);
  CmdFlashStatus(transport, kPath, status);
  EXPECT_FALSE(later.Work().flashStayedBusy) << "a status read that got no answer says nothing of the flash";
  EXPECT_EQ(later.Work().failures, std::vector{TransportError::NoDevice});
}

}  // namespace
}  // namespace qfw
