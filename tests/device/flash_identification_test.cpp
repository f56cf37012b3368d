// Serial flash identification: the ready wait, AMIC models and the kind
// probes.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "device/flash_identification.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Leading CDB bytes of the status read, the SPI command up to its opcode, the SPI response and the
// 3-byte id read, as the command table lists them.
const std::string kPath = "/dev/sg4";
constexpr const char* kStatus = "ff 04 12";
constexpr const char* kSpiCommand = "ff 04 20 01 01";
constexpr const char* kSpiResponse = "ff 04 21";
constexpr const char* kReadId3 = "ff 04 15 03";

// Answers the SPI response by the opcode of the preceding SPI command, and
// the 3-byte id reads by their opcode; refused opcodes fail the command.
class FlashChip {
 public:
  // The handler captures this, so the chip must stay in place while requests run; the maps can be
  // filled after construction because Handle reads them on every request.
  explicit FlashChip(test::ScriptedPassThrough& driver) {
    driver.SetHandler([this](const test::RecordedRequest& r, std::span<std::uint8_t> in) {
      return Handle(r, in);
    });
  }
  std::map<std::uint8_t, Bytes> answers;       // opcode -> SpiResponse bytes
  std::map<std::uint8_t, Bytes> id3;           // opcode -> ReadId3 bytes
  std::set<std::uint8_t> refusedCommands;      // SPI command fails
  // Opcodes whose 3-byte id read fails.
  std::set<std::uint8_t> refusedId3;

 private:
  // Dispatches on CDB byte 2. An SPI command stores its opcode from byte 5 and moves no data. A
  // response answers for the last stored opcode, and an id read answers for the opcode in byte 4.
  // Any other request, the status read included, gets 0xFF bytes.
  ScsiResult Handle(const test::RecordedRequest& r, std::span<std::uint8_t> in) {
    const auto& cdb = r.cdb;
    if (cdb[2] == 0x20) {
      last_ = cdb[5];
      return refusedCommands.contains(last_) ? test::Failed() : test::Completed(0);
    }
    const Bytes* answer = nullptr;
    // A response fetched before any command answers for opcode 0, the starting value of last_.
    if (cdb[2] == 0x21 && answers.contains(last_)) answer = &answers[last_];
    if (cdb[2] == 0x15) {
      if (refusedId3.contains(cdb[4])) return test::Failed();
      if (id3.contains(cdb[4])) answer = &id3[cdb[4]];
    }
    // The filler for anything without a set answer, so a blank chip reads as all 0xFF and matches
    // no probe.
    const Bytes none(in.size(), 0xFF);
    if (answer == nullptr) answer = &none;
    // Copies at most the buffer size but always reports the full size moved, so a 3-byte answer
    // into a 4-byte buffer leaves the fourth byte as it was and still counts as whole.
    std::copy_n(answer->begin(), std::min(answer->size(), in.size()), in.begin());
    return test::Completed(in.size());
  }
  // Survives across requests, so a response pairs with the most recent SPI command.
  std::uint8_t last_ = 0;
};

struct KindCase {
  const char* name;
  std::function<void(FlashChip&)> setup;
  bool result;
  FlashKind kind;
  FlashOpcodeSet opcodes;
  std::size_t exchanges;  // requests sent
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

const std::vector<KindCase>& KindCases() {
  // Request counts trace the probe order: an answer to the first SPI query comes after 2 requests,
  // the next queries after 4, 6 and 8, and the two id reads after 9 and 10. In the last row the
  // three refused commands cost one request each (2 + 3), then the refused id read and the
  // answering one bring it to 7. A refused first query ends probing after one request.
  static const std::vector<KindCase> cases = {
      {"Winbond", [](FlashChip& f) { f.answers[0x9F] = {0xEF, 0x40, 0x14, 0x00}; }, true, 6, kCommonOpcodes, 2},
      {"Sanyo", [](FlashChip& f) { f.answers[0x9F] = {0x62, 0x16, 0x00, 0x00}; }, true, 10,
       {0xC7, 0xD8, 0x02, 0xD7}, 2},
      {"AmicLong", [](FlashChip& f) { f.answers[0x9F] = {0x7F, 0x37, 0x20, 0x12}; }, true, 7, kCommonOpcodes, 2},
      {"AmicShort", [](FlashChip& f) { f.answers[0x9F] = {0x37, 0x30, 0x00, 0x00}; }, true, 7, kCommonOpcodes, 2},
      {"Pmc", [](FlashChip& f) { f.answers[0x9F] = {0x7F, 0x9D, 0x7C, 0x00}; }, true, 1, kCommonOpcodes, 2},
      {"AtmelByJedec", [](FlashChip& f) { f.answers[0x9F] = {0x1F, 0x45, 0x01, 0x00}; }, true, 4, kCommonOpcodes, 2},
      {"Mxic", [](FlashChip& f) { f.answers[0x9F] = {0xC2, 0x20, 0x10, 0x00}; }, true, 5, kCommonOpcodes, 2},
      {"St", [](FlashChip& f) { f.answers[0x9F] = {0x20, 0x20, 0x10, 0x00}; }, true, 3, kCommonOpcodes, 2},
      {"Eon", [](FlashChip& f) { f.answers[0x9F] = {0x1C, 0x31, 0x10, 0x00}; }, true, 8, kCommonOpcodes, 2},
      {"Esmt", [](FlashChip& f) { f.answers[0x9F] = {0x8C, 0x20, 0x10, 0x00}; }, true, 9, kCommonOpcodes, 2},
      {"SstByManufacturerId", [](FlashChip& f) { f.answers[0x90] = {0xFF, 0xFF, 0xFF, 0xBF}; }, true, 2,
       {0x60, 0x52, 0xAF, 0x20}, 4},
      {"PmcBySignature", [](FlashChip& f) { f.answers[0xAB] = {0x00, 0x00, 0x00, 0x9D}; }, true, 1,
       kCommonOpcodes, 6},
      {"StBySignature", [](FlashChip& f) { f.answers[0xAB] = {0x00, 0x00, 0x00, 0x05}; }, true, 3,
       kCommonOpcodes, 6},
      {"AtmelByProductId", [](FlashChip& f) { f.answers[0x15] = {0x1F, 0x65, 0x00, 0x00}; }, true, 4,
       {0x62, 0x52, 0x02, 0x20}, 8},
      {"AtmelByThreeByteRead", [](FlashChip& f) { f.id3[0x15] = {0x1F, 0x65, 0x00}; }, true, 4,
       {0x62, 0x52, 0x02, 0x20}, 9},
      {"StByThreeByteSignature", [](FlashChip& f) { f.id3[0xAB] = {0x05, 0x00, 0x00}; }, true, 3,
       kCommonOpcodes, 10},
      {"NothingMatches", [](FlashChip&) {}, false, 0, kCommonOpcodes, 10},
      {"JedecExchangeFailsStopsProbing", [](FlashChip& f) { f.refusedCommands.insert(0x9F); }, true, 0,
       kCommonOpcodes, 1},
      {"LaterExchangesFailButLastAnswers", [](FlashChip& f) {
         f.refusedCommands = {0x90, 0xAB, 0x15};
         f.refusedId3.insert(0x15);
         f.id3[0xAB] = {0x05, 0x00, 0x00};
       }, true, 3, kCommonOpcodes, 7},
  };
  return cases;
}

class DetectFlashKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(DetectFlashKindTest, Detects) {
  const KindCase& c = GetParam();
  test::ScriptedPassThrough driver;
  FlashChip chip(driver);
  c.setup(chip);
  Transport transport(driver);
  // Starts with values no probe gives, so each row shows that detection wrote both kind and
  // opcodes, even when nothing matched.
  FlashDetection detection{{1, 2, 3, 4}, 99};
  EXPECT_EQ(DetectFlashKind(transport, kPath, detection), c.result);
  EXPECT_EQ(detection.kind, c.kind);
  EXPECT_EQ(detection.opcodes, c.opcodes);
  EXPECT_EQ(driver.Requests().size(), c.exchanges);
}

INSTANTIATE_TEST_SUITE_P(Probes, DetectFlashKindTest, testing::ValuesIn(KindCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DetectFlashKind, ProbesInOrderWithTheirOwnCommands) {
  test::ScriptedPassThrough driver;
  FlashChip chip(driver);
  Transport transport(driver);
  FlashDetection detection;
  (void)DetectFlashKind(transport, kPath, detection);
  std::vector<Bytes> cdbs;
  for (const auto& r : driver.Requests()) cdbs.push_back(r.cdb);
  const std::vector<Bytes> expected = {
      test::Bytes("ff 04 20 01 01 9f 00 00 00 00 00 00"), test::Bytes("ff 04 21 00 00 00 00 00 00 00 00 00"),
      test::Bytes("ff 04 20 01 01 90 00 00 00 00 00 00"), test::Bytes("ff 04 21 00 00 00 00 00 00 00 00 00"),
      test::Bytes("ff 04 20 01 01 ab 00 00 00 00 00 00"), test::Bytes("ff 04 21 00 00 00 00 00 00 00 00 00"),
      test::Bytes("ff 04 20 01 01 15 00 00 00 00 00 00"), test::Bytes("ff 04 21 00 00 00 00 00 00 00 00 00"),
      test::Bytes("ff 04 15 03 15 00 00 00 00 00 00 00"), test::Bytes("ff 04 15 03 ab 03 00 00 00 00 00 00"),
  };
  EXPECT_EQ(cdbs, expected);
  // The SPI response asks for 4 bytes.
  EXPECT_EQ(driver.Requests()[1].length, 4u);
}

TEST(DetectAmicFlash, ModelsByFourthIdByte) {
  // With the first three id bytes 7F 37 20, the fourth picks the model (12 gives 1, 11 gives 3, 20
  // gives 4, 10 gives 5, 22 gives -1). The short form 37 30, which kind detection accepts, gives
  // -1 here, as does a different first byte.
  const std::vector<std::pair<Bytes, int>> cases = {
      {{0x7F, 0x37, 0x20, 0x12}, 1}, {{0x7F, 0x37, 0x20, 0x11}, 3}, {{0x7F, 0x37, 0x20, 0x20}, 4},
      {{0x7F, 0x37, 0x20, 0x10}, 5}, {{0x7F, 0x37, 0x20, 0x22}, -1}, {{0x37, 0x30, 0x20, 0x12}, -1},
      {{0xEF, 0x37, 0x20, 0x12}, -1},
  };
  for (const auto& [id, model] : cases) {
    test::ScriptedPassThrough driver;
    FlashChip chip(driver);
    chip.answers[0x9F] = id;
    Transport transport(driver);
    EXPECT_EQ(DetectAmicFlash(transport, kPath), model) << int(id[0]) << " " << int(id[3]);
  }
}

TEST(DetectAmicFlash, FailedExchangeGivesMinusOne) {
  test::ScriptedPassThrough driver;
  FlashChip chip(driver);
  chip.answers[0x9F] = {0x7F, 0x37, 0x20, 0x12};
  chip.refusedCommands.insert(0x9F);
  Transport transport(driver);
  EXPECT_EQ(DetectAmicFlash(transport, kPath), -1);
  // A refused command is not followed by a response fetch.
  EXPECT_EQ(driver.Requests().size(), 1u) << "no response is fetched after a failed command";
}

struct WaitCase {
  const char* name;
  std::vector<Bytes> statuses;  // answered in turn, last repeats
  bool refuse;
  bool ready;
  int sleeps;
};

// Each wait sends one more status read than it sleeps. Bit 0 marks busy (0x02 is ready, 0x03
// busy), and the limit is 502 sleeps, i.e. 503 reads. ReadyOnLastReread shows the 503rd read still
// counts, and refused reads act as busy until the limit.
TEST(WaitFlashReady, PollsEveryTenMillisecondsUpToLimit) {
  const WaitCase cases[] = {
      {"ReadyAtOnce", {{0x00}}, false, true, 0},
      {"Bit1IsNotBusy", {{0x02}}, false, true, 0},
      {"BusyThreeTimes", {{0x01}, {0x03}, {0x01}, {0x00}}, false, true, 3},
      {"StuckBusy", {{0x01}}, false, false, 502},
      {"ReadyOnLastReread", std::vector<Bytes>(502, Bytes{0x01}), false, true, 502},
      {"FailedReadsCountAsBusy", {{0x00}}, true, false, 502},
  };
  // Copied by value because one case gets a status appended before use.
  for (WaitCase c : cases) {
    test::ScriptedPassThrough driver;
    // After 502 busy answers a ready one is added, making the 503rd read the first that answers
    // ready.
    if (c.name == std::string("ReadyOnLastReread")) c.statuses.push_back({0x00});
    if (c.refuse) {
      driver.Refuse(kStatus);
    } else {
      driver.AnswerInTurn(kStatus, c.statuses);
    }
    Transport transport(driver);
    test::FakeHost host;
    EXPECT_EQ(WaitFlashReady({transport, host.host}, kPath), c.ready) << c.name;
    EXPECT_EQ(host.clock.SleepCount(), c.sleeps) << c.name;
    // The virtual clock must show exactly one poll interval per sleep.
    EXPECT_EQ(host.clock.Now(), c.sleeps * kFlashPollInterval) << c.name;
    EXPECT_EQ(driver.Requests().size(), static_cast<std::size_t>(c.sleeps + 1)) << c.name;
  }
}

TEST(WaitFlashReady, DeviceThatIsGoneEndsTheWaitAtOnce) {
  test::ScriptedPassThrough driver;
  // Far more failures than the 503 reads a wait could make, so a retry would show as extra
  // requests.
  driver.FailNextOpens(1000);  // NoDevice
  Transport transport(driver);
  test::FakeHost host;
  EXPECT_FALSE(WaitFlashReady({transport, host.host}, kPath));
  EXPECT_EQ(host.clock.SleepCount(), 0);
  EXPECT_EQ(driver.Requests().size(), 1u);
}

// An SPI query is one command and one response, with no id read.
TEST(SpiQuery, SendsOpcodeThenFetchesAnswer) {
  test::ScriptedPassThrough driver;
  FlashChip chip(driver);
  chip.answers[0x9F] = {0xEF, 0x30, 0x10, 0x00};
  Transport transport(driver);
  Bytes answer(4);
  ASSERT_TRUE(SpiQuery(transport, kPath, 0x9F, answer));
  EXPECT_EQ(answer, (Bytes{0xEF, 0x30, 0x10, 0x00}));
  EXPECT_EQ(driver.CountOf(kSpiCommand), 1u);
  EXPECT_EQ(driver.CountOf(kSpiResponse), 1u);
  EXPECT_EQ(driver.CountOf(kReadId3), 0u);
}

TEST(FlashVendorNames, ByKind) {
  EXPECT_EQ(FlashVendorName(0), "Unknown");
  EXPECT_EQ(FlashVendorName(3), "ST/EON/MXIC");
  EXPECT_EQ(FlashVendorName(10), "SANYO");
  // Kind 0 and kind 11 both map to "Unknown".
  EXPECT_EQ(FlashVendorName(11), "Unknown");
}

}  // namespace
}  // namespace qfw
