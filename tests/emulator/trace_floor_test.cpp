// The floor of a trace by the emulator's timing model: which requests start
// busy time, how the polling rounds it, and what a reset adds.

#include <gtest/gtest.h>

#include <sstream>

#include "emulator/trace_floor.h"

namespace qfw::emu {
namespace {

using std::chrono::milliseconds;

// A line that fails to parse is reported, and a default entry stands in so the loop goes on to the
// other cases.
LogEntry Parsed(std::string_view line) {
  const auto entry = ParseTraceLine(line);
  EXPECT_TRUE(entry) << line;
  return entry.value_or(LogEntry{});
}

// what labels the failure, line is one trace line, and busy is the flash busy time that line
// should add.
struct BusyCase {
  const char* what;
  const char* line;
  milliseconds busy;
};

TEST(TraceFloor, BusyTimeOfEachRequest) {
  // Each line holds a direction, twelve CDB bytes, then a length, a completion flag and a
  // transferred count. Block writes cost their erase time (sector 40, block 150, chip 400 ms) plus
  // 1 ms per 256-byte page: 4096 bytes is 16 pages and 512 bytes is 2. Mode 3 erases only at
  // address 0. Bit 7 of the mode adds nothing. Reads, page programs and uncompleted requests add
  // 0.
  const BusyCase cases[] = {
      {"block write, mode 2 at 0 (block erase, 16 pages)", "out df 02 00 10 00 00 00 00 00 00 00 fb 4096 1 4096",
       milliseconds{150 + 16}},
      {"block write, mode 0x82 (bit 7 changes nothing)", "out df 82 00 10 00 00 00 00 00 00 00 fb 4096 1 4096",
       milliseconds{150 + 16}},
      {"block write, mode 0 (program only, 32 pages)", "out df 00 00 20 00 00 00 00 00 20 00 fb 8192 1 8192",
       milliseconds{32}},
      {"block write, mode 1 (sector erase)", "out df 01 00 10 00 00 00 00 00 10 00 fb 4096 1 4096",
       milliseconds{40 + 16}},
      {"block write, mode 3 at 0 (chip erase)", "out df 03 00 10 00 00 00 00 00 00 00 fb 4096 1 4096",
       milliseconds{400 + 16}},
      {"block write, mode 3 elsewhere (no erase)", "out df 03 00 20 00 00 00 00 00 20 00 fb 8192 1 8192",
       milliseconds{32}},
      {"block write of 512 bytes (2 pages)", "out df 02 00 02 00 00 00 00 00 00 00 fb 512 1 512",
       milliseconds{150 + 2}},
      {"a block write that did not complete changes nothing", "out df 02 00 10 00 00 00 00 00 00 00 fb 4096 0 0",
       milliseconds{0}},
      {"chip erase", "out ff 04 13 00 00 00 00 00 00 00 00 00 0 1 0", milliseconds{400}},
      {"sector erase", "out ff 04 14 00 80 00 00 00 00 00 00 00 0 1 0", milliseconds{40}},
      {"page program waits for the chip itself", "out ff 04 11 00 00 00 00 00 00 00 00 00 256 1 256",
       milliseconds{0}},
      {"block read", "in df 10 00 20 00 00 00 00 00 00 00 fa 8192 1 8192", milliseconds{0}},
      {"status read", "in ff 04 12 00 00 00 00 00 00 00 00 00 2 1 1", milliseconds{0}},
  };
  for (const BusyCase& c : cases) {
    // FlashBusyAfter is given one parsed entry on its own here, with no polling or rounding.
    EXPECT_EQ(FlashBusyAfter(Parsed(c.line)), c.busy) << c.what;
  }
}

TEST(TraceFloor, BusyRoundsUpToThePollsAndResetsAddTheReattach) {
  // The blank line is skipped, and the last line is counted as a request but did not complete.
  // That makes 7 requests and 1 reset.
  std::istringstream trace(
      "in 12 00 00 00 28 00 00 00 00 00 00 00 40 1 40\n"
      "out df 02 00 10 00 00 00 00 00 00 00 fb 4096 1 4096\n"  // 166 -> 170
      "\n"
      "out df 00 00 20 00 00 00 00 00 10 00 fb 8192 1 8192\n"  // 32 -> 40
      "out ff 04 14 00 80 00 00 00 00 00 00 00 0 1 0\n"        // 40 -> 40
      "in ff 04 00 00 00 00 00 00 00 00 00 00 1 1 1\n"         // ROM status: 1 ms of bus time
      "in ff 04 26 51 52 00 00 00 00 00 00 00 0 1 0\n"
      "in ff 04 26 51 52 00 00 00 00 00 00 00 0 0 0\n");       // did not complete: no reset
  // Only the reattach times are given here; the status poll keeps its default.
  const TraceFloor floor = FloorOfTrace(trace, {.reattach = milliseconds{1500}, .afterReattach = milliseconds{1200}});
  // With the default poll, 166 becomes 170, 32 becomes 40 and 40 stays 40. That fits only a 10 ms
  // step.
  EXPECT_EQ(floor.flashBusy, milliseconds{170 + 40 + 40});
  EXPECT_EQ(floor.romStatus, milliseconds{1});
  // One completed reset costs 1500 + 1200 = 2700 ms.
  EXPECT_EQ(floor.reattach, milliseconds{2700});
  EXPECT_EQ(floor.resets, 1U);
  EXPECT_EQ(floor.requests, 7U);
  EXPECT_EQ(floor.Total(), milliseconds{250 + 1 + 2700});

  std::istringstream again(
      "out df 00 00 20 00 00 00 00 00 10 00 fb 8192 1 8192\n");
  // A zero poll turns rounding off, so the 32 pages cost exactly 32 ms.
  EXPECT_EQ(FloorOfTrace(again, {.statusPoll = milliseconds{0}}).flashBusy, milliseconds{32}) << "no polling: exact";
}

TEST(TraceFloor, LinesThatAreNotTraceLinesAreRefusedByNumber) {
  // These are refused in turn: a wrong direction, 11 CDB bytes, a non-hex digit, a three-digit
  // byte, a completion flag of 2, and a negative length.
  for (const char* bad : {"inn 12 00 00 00 28 00 00 00 00 00 00 00 40 1 40",
                          "in 12 00 00 00 28 00 00 00 00 00 00 40 1 40",  // 11 CDB bytes
                          "in 12 00 00 00 28 00 00 00 00 00 00 0g 40 1 40",
                          "in 12 00 00 00 28 00 00 00 00 00 00 000 40 1 40",
                          "in 12 00 00 00 28 00 00 00 00 00 00 00 40 2 40",
                          "in 12 00 00 00 28 00 00 00 00 00 00 00 -1 1 40"}) {
    EXPECT_FALSE(ParseTraceLine(bad)) << bad;
  }
  std::istringstream trace("in 12 00 00 00 28 00 00 00 00 00 00 00 40 1 40\nfree text\n");
  // FloorOfTrace throws on the first unparsable line. Its message must carry that line's 1-based
  // number.
  try {
    (void)FloorOfTrace(trace);
    ADD_FAILURE() << "a line of free text was taken";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("line 2"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace qfw::emu
