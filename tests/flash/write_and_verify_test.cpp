// Write and verify: the flash kind, the MXIC preparatory write and the three
// attempts with their modes.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "flash/write_and_verify.h"
#include "tests/flash/fake_flash_bridge.h"

namespace qfw {
namespace {

using namespace std::chrono_literals;
using test::Chunk;
using Bytes = std::vector<std::uint8_t>;

// These are hex CDB prefixes that CountOf looks for. Counting them shows whether any flash-ID
// command went out.
constexpr const char* kSpiCommand = "ff 04 20";
constexpr const char* kReadId3 = "ff 04 15";

class WriteAndVerifyTest : public testing::Test {
 protected:
  // detect says whether the flash kind may be found by sending ID commands when the bridge reports
  // no kind.
  bool Run(bool detect) { return WriteAndVerify(bench.context, bench.path, image, detect); }

  // The write commands at flash address 0: one per attempt, plus the
  // preparatory write.
  std::vector<Chunk> WritesAtZero() const {
    // Each attempt's first chunk and the preparatory write start at address 0, so this list shows
    // the mode each attempt used.
    std::vector<Chunk> atZero;
    for (const Chunk& c : test::Writes(bench.driver)) {
      if (c.address == 0) atZero.push_back(c);
    }
    return atZero;
  }

  // Makes the read-back of the given attempts (1-based) differ in one byte.
  void CorruptReadBackOf(std::vector<int> attempts) {
    // Each read-back starts at address 0, so readBacks_ counts attempts from 1. For a listed
    // attempt, bit 0 of byte 0x123 in the 0x8000 chunk is flipped, so the first difference is at
    // 0x8123.
    bench.bridge.afterRead = [this, attempts](std::uint32_t address, std::span<std::uint8_t> data) {
      if (address == 0) ++readBacks_;
      if (address == 0x8000 && std::ranges::count(attempts, readBacks_) > 0) data[0x123] ^= 0x01;
    };
  }

  test::FlashBench bench;
  // A full 64 KiB image, so every block of the flash is written and read back.
  const Bytes image = test::Pattern(65536, 11);

 private:
  // Incremented before the 0x8000 chunk is read, so it already holds the current attempt's number
  // when the comparison runs.
  int readBacks_ = 0;
};

TEST_F(WriteAndVerifyTest, FirstAttemptWritesReadsBackAndSucceeds) {
  EXPECT_TRUE(Run(true));

  EXPECT_EQ(bench.bridge.flash, image);
  // A chunk is address, length and mode. The first attempt's first 4096-byte chunk carries mode 2.
  EXPECT_EQ(WritesAtZero(), (std::vector<Chunk>{{0, 4096, 2}}));
  // The read-back takes 8 reads, which is 65536 bytes in 8192-byte pieces. A clock still at 0
  // shows that no pause was made.
  EXPECT_EQ(test::Reads(bench.driver).size(), 8u);
  EXPECT_EQ(bench.host.clock.Now(), 0ms);
}

TEST_F(WriteAndVerifyTest, ReportedKindZeroWithoutDetectSendsNoIdOpcodes) {
  EXPECT_TRUE(Run(false));

  EXPECT_EQ(bench.driver.CountOf(kSpiCommand), 0u);
  EXPECT_EQ(bench.driver.CountOf(kReadId3), 0u);
  // Kind-0 blocks of 32 KiB: the second block's first chunk carries the mode.
  EXPECT_EQ(test::Writes(bench.driver)[5], (Chunk{32768, 8192, 2}));
}

TEST_F(WriteAndVerifyTest, ReportedKindIsUsedWithoutDetection) {
  // Kind 3 has 64 KiB blocks, so the whole image is one block and only chunk 0 carries a mode.
  bench.bridge.reportedKind = 3;  // 64 KiB blocks

  EXPECT_TRUE(Run(true));

  // The reported kind is used as it stands, so detection is skipped even though detect is true.
  EXPECT_EQ(bench.driver.CountOf(kSpiCommand), 0u);
  EXPECT_EQ(test::Writes(bench.driver).size(), 9u);
  EXPECT_EQ(test::Writes(bench.driver)[5].mode, 0);
}

TEST_F(WriteAndVerifyTest, FailedKindReadMeansKindZeroWithoutDetection) {
  // The kind read fails while the ID answer is the one the next test detects as MXIC. No SPI
  // command goes out, and the kind-0 layout shows that kind 0 was used.
  bench.bridge.reportedKind.reset();
  bench.bridge.spiAnswers[0x9F] = {0xC2, 0x20, 0x10, 0x00};

  EXPECT_TRUE(Run(true));

  EXPECT_EQ(bench.driver.CountOf(kSpiCommand), 0u);
  EXPECT_EQ(test::Writes(bench.driver)[5], (Chunk{32768, 8192, 2}));
}

TEST_F(WriteAndVerifyTest, DetectedMxicGetsThePreparatoryWriteAndTheStartFlag) {
  bench.bridge.spiAnswers[0x9F] = {0xC2, 0x20, 0x10, 0x00};
  // The first two attempts fail their comparison, so all three attempts run.
  CorruptReadBackOf({1, 2});

  EXPECT_TRUE(Run(true));

  // Preparatory write without the flag, then one first chunk per attempt.
  EXPECT_EQ(WritesAtZero(), (std::vector<Chunk>{{0, 4096, 2}, {0, 4096, 0x82}, {0, 4096, 0x83}, {0, 4096, 0x81}}));
  const auto preparatory =
      std::ranges::find_if(bench.driver.Requests(), [](const auto& r) { return r.cdb[0] == 0xDF; });
  ASSERT_NE(preparatory, bench.driver.Requests().end());
  EXPECT_EQ(preparatory->dataOut, Bytes(image.begin(), image.begin() + 4096));
  // One 500 ms pause on the fake clock, which follows the preparatory write.
  EXPECT_EQ(bench.host.clock.Now(), 500ms);
}

TEST_F(WriteAndVerifyTest, RefusedPreparatoryWriteSkipsThePause) {
  // With kind 5 the preparatory write is made without any detection, as the 0x82 first chunk below
  // shows.
  bench.bridge.reportedKind = 5;
  bool first = true;
  bench.bridge.refuse = [&](const test::RecordedRequest& r) {
    // Only the first block write, the preparatory one, is refused. Every later write goes through.
    if (!test::AsBlockCommand(r, test::kWriteFlashBlockCode) || !first) return false;
    first = false;
    return true;
  };

  EXPECT_TRUE(Run(false));

  // The refused preparatory write is still recorded with mode 2, and attempt 1 still carries the
  // start flag.
  EXPECT_EQ(WritesAtZero(), (std::vector<Chunk>{{0, 4096, 2}, {0, 4096, 0x82}}));
  EXPECT_EQ(bench.host.clock.Now(), 0ms);
}

TEST_F(WriteAndVerifyTest, DifferenceInFirstAttemptRewritesEverythingWithModeThree) {
  CorruptReadBackOf({1});

  EXPECT_TRUE(Run(false));

  // A single difference makes the second attempt rewrite the whole image, not just the bad chunk,
  // and it does so with mode 3.
  EXPECT_EQ(WritesAtZero(), (std::vector<Chunk>{{0, 4096, 2}, {0, 4096, 3}}));
  EXPECT_EQ(test::Writes(bench.driver).size(), 18u);  // two complete images of nine chunks
  EXPECT_EQ(test::Reads(bench.driver).size(), 16u);
}

TEST_F(WriteAndVerifyTest, ThreeFailedAttemptsGiveUp) {
  // Attempt numbers 1 to 4 are listed, but only three attempts happen.
  CorruptReadBackOf({1, 2, 3, 4});

  EXPECT_FALSE(Run(false));

  // The three attempts use modes 2, 3 and 1 in that order, and each one reads back all 8 chunks,
  // which gives 24 reads.
  EXPECT_EQ(WritesAtZero(), (std::vector<Chunk>{{0, 4096, 2}, {0, 4096, 3}, {0, 4096, 1}}));
  EXPECT_EQ(test::Reads(bench.driver).size(), 24u);
}

TEST_F(WriteAndVerifyTest, FailedWriteSkipsTheReadBackOfThatAttempt) {
  int writes = 0;
  bench.bridge.refuse = [&](const test::RecordedRequest& r) {
    // The second block write is attempt 1's second chunk, so attempt 1 stops after two writes.
    return test::AsBlockCommand(r, test::kWriteFlashBlockCode) && ++writes == 2;
  };

  EXPECT_TRUE(Run(false));

  // Attempt 1 ends at its second chunk; attempt 2 starts with no read between.
  const auto& requests = bench.driver.Requests();
  std::vector<char> blockCommands;
  for (const auto& r : requests) {
    if (test::AsBlockCommand(r, test::kWriteFlashBlockCode)) blockCommands.push_back('W');
    if (test::AsBlockCommand(r, test::kReadFlashBlockCode)) blockCommands.push_back('R');
  }
  const std::string trace(blockCommands.begin(), blockCommands.end());
  // The two writes of attempt 1, then attempt 2's 9 writes and 8 reads, with no read for the
  // failed attempt.
  EXPECT_EQ(trace, "WW" + std::string(9, 'W') + std::string(8, 'R'));
  EXPECT_EQ(WritesAtZero()[1].mode, 3);
}

TEST_F(WriteAndVerifyTest, FailedReadBackFailsTheAttempt) {
  int reads = 0;
  // The fourth read fails, so attempt 1 made 4 reads and attempt 2 made the full 8.
  bench.bridge.refuse = [&](const test::RecordedRequest& r) {
    return test::AsBlockCommand(r, test::kReadFlashBlockCode) && ++reads == 4;
  };

  EXPECT_TRUE(Run(false));

  EXPECT_EQ(WritesAtZero().size(), 2u);
  EXPECT_EQ(test::Reads(bench.driver).size(), 4u + 8u);
}

// Every failed attempt but the last is told, with its reason, before the
// next one starts.
class HeardRetries final : public FlashEvents {
 public:
  // Copies the fields of each retry event so the test can compare the whole sequence afterwards.
  void OnWriteRetry(const std::string& path, const WriteRetry& retry) override {
    heard.push_back({path, retry.failure, retry.firstDifference, retry.nextAttempt, retry.attempts});
  }
  struct Heard {
    std::string path;
    AttemptFailure failure;
    std::uint32_t firstDifference;
    int nextAttempt;
    int attempts;
    bool operator==(const Heard&) const = default;
  };
  std::vector<Heard> heard;
};

TEST_F(WriteAndVerifyTest, EachRetryIsToldWithWhyTheAttemptBeforeFailed) {
  HeardRetries retries;
  // The subscription lasts as long as this object, so only events during Run are heard.
  const FlashEventSubscription subscription(bench.transport.FlashNews(), retries);
  // Three failed attempts give two retry events, for attempts 2 and 3. The last failure is
  // reported by the false result, not by an event.
  CorruptReadBackOf({1, 2, 3});
  EXPECT_FALSE(Run(false));
  using H = HeardRetries::Heard;
  EXPECT_EQ(retries.heard, (std::vector<H>{{"/dev/sg3", AttemptFailure::Compare, 0x8123, 2, 3},
                                           {"/dev/sg3", AttemptFailure::Compare, 0x8123, 3, 3}}));
}

TEST_F(WriteAndVerifyTest, ARefusedWriteOrReadBackIsToldAsSuch) {
  const std::vector<std::pair<std::uint8_t, AttemptFailure>> cases{
      {test::kWriteFlashBlockCode, AttemptFailure::Write}, {test::kReadFlashBlockCode, AttemptFailure::ReadBack}};
  for (const auto& [code, failure] : cases) {
    // A fresh bench per case, because each case installs its own refuse hook and counter.
    test::FlashBench fresh;
    HeardRetries retries;
    const FlashEventSubscription subscription(fresh.transport.FlashNews(), retries);
    int seen = 0;
    // The code is copied into the lambda explicitly. The second request of that kind is refused,
    // which fails attempt 1 with the matching reason.
    fresh.bridge.refuse = [&, code = code](const test::RecordedRequest& r) {
      return test::AsBlockCommand(r, code) && ++seen == 2;
    };
    EXPECT_TRUE(WriteAndVerify(fresh.context, fresh.path, image, false));
    ASSERT_EQ(retries.heard.size(), 1u);
    EXPECT_EQ(retries.heard[0].failure, failure);
    EXPECT_EQ(retries.heard[0].nextAttempt, 2);
  }
}

}  // namespace
}  // namespace qfw
