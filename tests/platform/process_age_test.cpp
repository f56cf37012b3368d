// The process start time from a /proc/PID/stat line, whose command name may
// hold spaces and parentheses.

#include <gtest/gtest.h>

#include "platform/process_age.h"

namespace qfw {
namespace {

TEST(ProcessAge, StartTicksFromAStatLine) {
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 98765 4096 12";
  EXPECT_EQ(StartTicksOfStat("4242 (qfwupdate)" + tail), 98765ULL);
  EXPECT_EQ(StartTicksOfStat("4242 (a) b (c) d)" + tail), 98765ULL) << "the last ')' ends the name";
  EXPECT_FALSE(StartTicksOfStat("4242 qfwupdate" + tail)) << "no name";
  EXPECT_FALSE(StartTicksOfStat("4242 (qfwupdate) S 1 2 3")) << "too short";
  EXPECT_FALSE(StartTicksOfStat("4242 (q) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 9x 4096"));
}

TEST(ProcessAge, ThisProcessStartedAtOrBeforeNow) {
  const auto age = ProcessAge();
  ASSERT_TRUE(age);
  EXPECT_GE(age->count(), -10) << "within a clock tick";
}

}  // namespace
}  // namespace qfw
