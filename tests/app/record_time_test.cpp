// Every record writes a time one way; a backup's file name packs the same.

#include "app/record_time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qfw {
namespace {

TEST(RecordTime, OneFormatForEveryRecordAndItsFileNameForm) {
  using namespace std::chrono;
  const sys_seconds when = sys_days{year{2026} / December / 12} + hours{14} + minutes{3} + seconds{5};
  EXPECT_EQ(RecordTime(when), "2026-12-12T14:03:05Z");
  EXPECT_EQ(FileNameTime(when), "20261212T140305Z");
  EXPECT_EQ(RecordTime(when + milliseconds{999}), "2026-12-12T14:03:05Z") << "whole seconds";
}

}  // namespace
}  // namespace qfw
