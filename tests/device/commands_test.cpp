// Every vendor command, byte for byte: CDB, entry point, data length and
// time-out, as they reach the pass-through driver.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "device/commands.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

using test::Bytes;
using namespace std::chrono_literals;

// Short aliases so each table row fits on one line; every data-in row also expects 20s and every
// data-out row 10s, with the chip erase at 100s the one exception.
constexpr auto kIn = DataDirection::In;
constexpr auto kOut = DataDirection::Out;
// Every command in this file is sent to this one path, and the request check compares the recorded
// path against it.
const std::string kPath = "/dev/sg3";

// One table row: a lambda that issues exactly one command through a Transport, and the request it
// must produce, with the CDB given as a hex string that test::Bytes turns into bytes.
struct CommandCase {
  const char* name;
  std::function<void(Transport&)> send;
  const char* cdb;
  DataDirection direction;
  std::size_t length;  // data length handed to the request
  std::chrono::seconds timeout;
};

// gtest prints a parameter through this, so a failing row is shown by its name; the std::function
// member has no printable value of its own.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Shared scratch space for every row; only the size of the view handed in matters here, because
// these tests check the data length and never the contents.
std::array<std::uint8_t, 8192> gBuffer{};
// Fixed-size outputs for the commands that take arrays: the 3-, 4- and 2-byte sizes are the data
// lengths the rows for the 3-byte id read, the flash kind and the identify read expect.
std::array<std::uint8_t, 3> gId3{};
std::array<std::uint8_t, 4> gKind{};
std::array<std::uint8_t, 2> gIdentify{};
// A single byte, while its row expects a 2-byte data length, so the length the status command asks
// for does not come from the size of the caller's output.
std::uint8_t gStatus = 0;

// Gives a row a data length of n bytes, e.g. Buf(512) makes the request length 512; n must not
// exceed the 8192 bytes of gBuffer.
std::span<std::uint8_t> Buf(std::size_t n) { return std::span(gBuffer).first(n); }

// Built once as a function-local static, so the reference handed to ValuesIn stays valid for as
// long as the suite runs.
const std::vector<CommandCase>& Cases() {
  // Worked layouts from the rows: ROM read puts the address in bytes 3-6, low byte first (0x12345
  // gives 45 23 01 00), while flash read puts only the low 24 bits in bytes 3-5, high byte first
  // (0x01ABCDEF gives ab cd ef). The block commands put the length divided by 256 in byte 3 (4096
  // gives 10, 8192 gives 20), and the write flag loses bits 3-6 (0x7A & ~0x78 gives 02). ROM
  // program types 0 and 2 send the same bytes, and an unknown type sends zeros but still sends.
  static const std::vector<CommandCase> cases = {
      {"RomStatus", [](Transport& t) { (void)CmdRomStatus(t, kPath); },
       "ff 04 00 00 00 00 00 00 00 00 00 00", kIn, 2, 20s},
      {"RomExecute", [](Transport& t) { CmdRomExecute(t, kPath); },
       "ff 04 01 00 00 00 00 00 00 00 00 00", kOut, 0, 10s},
      {"RomProgramType0", [](Transport& t) { CmdRomProgram(t, kPath, Buf(64), 0); },
       "ff 04 02 55 55 aa 2a 55 55 aa 55 a0", kOut, 64, 10s},
      {"RomProgramType1", [](Transport& t) { CmdRomProgram(t, kPath, Buf(64), 1); },
       "ff 04 02 55 05 aa 02 55 05 aa 55 a0", kOut, 64, 10s},
      {"RomProgramType2", [](Transport& t) { CmdRomProgram(t, kPath, Buf(64), 2); },
       "ff 04 02 55 55 aa 2a 55 55 aa 55 a0", kOut, 64, 10s},
      {"RomProgramUnknownType", [](Transport& t) { CmdRomProgram(t, kPath, Buf(64), 3); },
       "ff 04 02 00 00 00 00 00 00 00 00 00", kOut, 64, 10s},
      {"RomRead", [](Transport& t) { CmdRomRead(t, kPath, 0x12345, Buf(512)); },
       "ff 04 03 45 23 01 00 00 00 00 00 00", kIn, 512, 20s},
      {"RomReadHighByte", [](Transport& t) { CmdRomRead(t, kPath, 0xA1B2C3D4, Buf(4)); },
       "ff 04 03 d4 c3 b2 a1 00 00 00 00 00", kIn, 4, 20s},
      {"RomLoadSequence", [](Transport& t) { CmdRomLoadSequence(t, kPath, 0); },
       "ff 04 04 00 00 00 00 00 00 00 00 00", kOut, 18, 10s},
      {"SwitchInternalRom", [](Transport& t) { CmdSwitchInternalRom(t, kPath); },
       "ff 04 05 00 00 00 00 00 00 00 00 00", kOut, 0, 10s},
      {"FlashRead", [](Transport& t) { CmdFlashRead(t, kPath, 0x12345, Buf(256)); },
       "ff 04 10 01 23 45 00 00 00 00 00 00", kIn, 256, 20s},
      {"FlashReadKeepsLow24Bits", [](Transport& t) { CmdFlashRead(t, kPath, 0x01ABCDEF, Buf(256)); },
       "ff 04 10 ab cd ef 00 00 00 00 00 00", kIn, 256, 20s},
      {"FlashWrite", [](Transport& t) { CmdFlashWrite(t, kPath, 0xC000, Buf(256)); },
       "ff 04 11 00 c0 00 00 00 00 00 00 00", kOut, 256, 10s},
      {"FlashStatusAsksTwoBytes", [](Transport& t) { CmdFlashStatus(t, kPath, gStatus); },
       "ff 04 12 00 00 00 00 00 00 00 00 00", kIn, 2, 20s},
      {"FlashChipEraseLongTimeout", [](Transport& t) { CmdFlashChipErase(t, kPath); },
       "ff 04 13 00 00 00 00 00 00 00 00 00", kOut, 0, 100s},
      {"FlashSectorErase", [](Transport& t) { CmdFlashSectorErase(t, kPath, 0x1000); },
       "ff 04 14 00 10 00 00 00 00 00 00 00", kOut, 0, 10s},
      {"SpiReadId3FlagSet", [](Transport& t) { CmdSpiReadId3(t, kPath, gId3, 0xAB, true); },
       "ff 04 15 03 ab 03 00 00 00 00 00 00", kIn, 3, 20s},
      {"SpiReadId3FlagClear", [](Transport& t) { CmdSpiReadId3(t, kPath, gId3, 0x15, false); },
       "ff 04 15 03 15 00 00 00 00 00 00 00", kIn, 3, 20s},
      {"SpiCommand", [](Transport& t) { CmdSpiCommand(t, kPath, 0x9F); },
       "ff 04 20 01 01 9f 00 00 00 00 00 00", kIn, 0, 20s},
      {"SpiResponse", [](Transport& t) { CmdSpiResponse(t, kPath, Buf(4)); },
       "ff 04 21 00 00 00 00 00 00 00 00 00", kIn, 4, 20s},
      {"ReadFlashKind", [](Transport& t) { CmdReadFlashKind(t, kPath, gKind); },
       "ff 04 23 04 00 00 00 00 00 00 00 00", kIn, 4, 20s},
      {"PrepareFlash", [](Transport& t) { CmdPrepareFlash(t, kPath); },
       "ff 04 25 00 00 00 00 00 00 00 00 00", kOut, 0, 10s},
      {"DeviceResetIsDataIn", [](Transport& t) { CmdDeviceReset(t, kPath); },
       "ff 04 26 51 52 00 00 00 00 00 00 00", kIn, 0, 20s},
      {"ReadChipCodeByte3AlwaysEight", [](Transport& t) { CmdReadChipCode(t, kPath, Buf(40)); },
       "ff 04 30 08 00 00 00 00 00 00 00 00", kIn, 40, 20s},
      {"ModeEnter", [](Transport& t) { CmdModeEnter(t, kPath); },
       "ff 04 51 52 55 00 00 00 00 00 00 00", kOut, 0, 10s},
      {"ModeLeave", [](Transport& t) { CmdModeLeave(t, kPath); },
       "ff 04 51 52 aa 00 00 00 00 00 00 00", kOut, 0, 10s},
      {"ReadIdentify", [](Transport& t) { CmdReadIdentify(t, kPath, gIdentify); },
       "df 10 00 00 02 00 00 00 00 00 00 ff", kIn, 2, 20s},
      {"ReadMemory", [](Transport& t) { CmdReadMemory(t, kPath, Buf(4), 0xFDB0); },
       "df 10 00 00 04 00 fd b0 00 00 00 fd", kIn, 4, 20s},
      {"ReadMemoryKeepsLow16Bits", [](Transport& t) { CmdReadMemory(t, kPath, Buf(4), 0x15080); },
       "df 10 00 00 04 00 50 80 00 00 00 fd", kIn, 4, 20s},
      {"ReadFlashBlock", [](Transport& t) { CmdReadFlashBlock(t, kPath, 0xC000, Buf(8192)); },
       "df 10 00 20 00 00 00 00 00 c0 00 fa", kIn, 8192, 20s},
      {"WriteFlashBlockFlagBit", [](Transport& t) { CmdWriteFlashBlock(t, kPath, 0, Buf(4096), 0x82); },
       "df 82 00 10 00 00 00 00 00 00 00 fb", kOut, 4096, 10s},
      {"WriteFlashBlockMasksBits3To6", [](Transport& t) { CmdWriteFlashBlock(t, kPath, 0x8000, Buf(512), 0x7A); },
       "df 02 00 02 00 00 00 00 00 80 00 fb", kOut, 512, 10s},
      {"ReadChipInfo", [](Transport& t) { (void)CmdReadChipInfo(t, kPath, Buf(16)); },
       "e0 f4 e7 00 00 00 00 00 00 00 00 00", kIn, 16, 20s},
      {"Inquiry", [](Transport& t) { Inquiry(t, kPath, Buf(40)); },
       "12 00 00 00 28 00 00 00 00 00 00 00", kIn, 40, 20s},
  };
  return cases;
}

// Carries no state; each row of Cases() becomes its own test, named by the generator below.
class CommandBytesTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandBytesTest, SendsExactRequest) {
  const CommandCase& c = GetParam();
  // A fresh driver for every row, so Requests() holds only what this one command sent.
  test::ScriptedPassThrough driver;
  Transport transport(driver);
  c.send(transport);
  // ASSERT rather than EXPECT, so index 0 is never read when nothing was recorded; even the
  // zero-length rows must produce exactly one request.
  ASSERT_EQ(driver.Requests().size(), 1u);
  const test::RecordedRequest& r = driver.Requests()[0];
  EXPECT_EQ(r.path, kPath);
  // Compares all twelve CDB bytes, trailing zeros included, so a stray byte past the meaningful
  // fields also fails.
  EXPECT_EQ(r.cdb, Bytes(c.cdb));
  EXPECT_EQ(r.direction, c.direction);
  EXPECT_EQ(r.length, c.length);
  EXPECT_EQ(r.timeout, c.timeout);
}

// Names each instance after its row, e.g. AllCommands/CommandBytesTest.SendsExactRequest/RomRead;
// the names are plain identifiers, which gtest requires.
INSTANTIATE_TEST_SUITE_P(AllCommands, CommandBytesTest, testing::ValuesIn(Cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Checks the 18 bytes sent, the data length the table gives this command: types 0 and 2 share one
// sequence, type 1 has its own, and both 3 and -1 send 18 zero bytes instead of failing or sending
// nothing.
TEST(CommandData, RomLoadSequenceSendsEraseSequenceOfType) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "55 55 aa 2a 55 55 55 55 aa 2a 55 55 aa 55 80 aa 55 10"},
      {1, "55 05 aa 02 55 05 55 05 aa 02 55 05 aa 55 80 aa 55 10"},
      {2, "55 55 aa 2a 55 55 55 55 aa 2a 55 55 aa 55 80 aa 55 10"},
      {3, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {-1, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const auto& [type, bytes] : cases) {
    test::ScriptedPassThrough driver;
    Transport transport(driver);
    CmdRomLoadSequence(transport, kPath, type);
    ASSERT_EQ(driver.Requests().size(), 1u);
    // The type goes into the message because one failing row would otherwise be hidden among the
    // five in the loop.
    EXPECT_EQ(driver.Requests()[0].dataOut, Bytes(bytes)) << "ROM type " << type;
  }
}

TEST(CommandData, WriteFlashBlockSendsCallerBytes) {
  test::ScriptedPassThrough driver;
  Transport transport(driver);
  std::vector<std::uint8_t> data(512);
  // The product is cut to its low byte, e.g. i = 37 gives 259, which is stored as 3, so the
  // pattern wraps and a shifted or reordered copy would not match.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  // Flag 2 keeps its value through the bit mask, and the call must report success before its data
  // is compared.
  ASSERT_TRUE(CmdWriteFlashBlock(transport, kPath, 0, data, 2));
  EXPECT_EQ(driver.Requests()[0].dataOut, data);
}

// CmdRomStatus answers "busy": status 0x01 is busy, 0x00 and 0x02 are not, and a device that
// cannot be opened also counts as busy.
TEST(CommandResults, RomStatusMapsBusyAndFailure) {
  struct Case {
    std::uint8_t status;
    bool fail;
    bool busy;
  };
  for (const Case c : {Case{0x01, false, true}, Case{0x00, false, false}, Case{0x02, false, false},
                       Case{0x00, true, true}}) {
    test::ScriptedPassThrough driver;
    Transport transport(driver);
    // The handler writes the status into the first byte of the data-in buffer and reports the
    // whole requested length as moved.
    driver.SetHandler([&](const test::RecordedRequest& r, std::span<std::uint8_t> in) {
      in[0] = c.status;
      return test::Completed(r.length);
    });
    // With the open failed the handler never runs, so the status byte plays no part in that row.
    if (c.fail) driver.FailNextOpens(1);
    EXPECT_EQ(CmdRomStatus(transport, kPath), c.busy) << int(c.status) << " fail=" << c.fail;
  }
}

// The table shows this command asking for 40 bytes; a 7-byte buffer must throw before anything is
// sent, and the empty request list confirms that.
TEST(CommandResults, ReadChipCodeRefusesShortBuffer) {
  test::ScriptedPassThrough driver;
  Transport transport(driver);
  std::array<std::uint8_t, 7> shortBuffer{};
  EXPECT_THROW(CmdReadChipCode(transport, kPath, shortBuffer), std::invalid_argument);
  EXPECT_TRUE(driver.Requests().empty());
}

// The older reads count only when every asked byte came back: a device
// that completes them short (a plain disk answering CHECK CONDITION moves
// nothing) would otherwise "read" what the buffer held before.
TEST(CommandResults, OlderReadsCountOnlyWhole) {
  // Wraps each read so both can run through the same loop, with the name only used in the failure
  // message.
  struct Read {
    const char* name;
    std::function<bool(Transport&, std::span<std::uint8_t>)> send;
  };
  const std::vector<Read> reads = {
      {"CmdFlashRead", [](Transport& t, std::span<std::uint8_t> b) { return CmdFlashRead(t, kPath, 0x1000, b); }},
      {"CmdRomRead", [](Transport& t, std::span<std::uint8_t> b) { return CmdRomRead(t, kPath, 0x1000, b); }},
  };
  constexpr std::size_t kAsked = 512;
  // Pairs of bytes reported moved and the expected result: only the full 512 counts, while 511, 1
  // and 0 all fail.
  const std::vector<std::pair<std::size_t, bool>> moved = {{kAsked, true}, {kAsked - 1, false}, {1, false}, {0, false}};
  for (const Read& read : reads) {
    for (const auto& [transferred, whole] : moved) {
      test::ScriptedPassThrough driver;
      Transport transport(driver);
      // The init capture copies the count into the handler, which the driver keeps and calls
      // later; the handler writes nothing, so the result depends only on the reported count.
      driver.SetHandler([n = transferred](const test::RecordedRequest&, std::span<std::uint8_t>) {
        return test::Completed(n);
      });
      std::vector<std::uint8_t> buffer(kAsked);
      EXPECT_EQ(read.send(transport, buffer), whole) << read.name << " moving " << transferred << " bytes";
    }
  }
}

// Unlike the whole-read commands above, a short transfer here is still ok, and the caller gets the
// real count (13 of 16) to judge for itself.
TEST(CommandResults, ReadChipInfoHandsBackTransferredLength) {
  test::ScriptedPassThrough driver;
  Transport transport(driver);
  driver.SetHandler([](const test::RecordedRequest&, std::span<std::uint8_t>) { return test::Completed(13); });
  std::array<std::uint8_t, 16> info{};
  const TransferResult result = CmdReadChipInfo(transport, kPath, info);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.transferred, 13u);
}

TEST(CommandResults, FailedTransportFailsCommand) {
  test::ScriptedPassThrough driver;
  Transport transport(driver);
  // Only the next request fails, so the second call succeeding shows that the failure does not
  // stick to the transport.
  driver.FailNextRequests(1);
  EXPECT_FALSE(CmdModeEnter(transport, kPath));
  EXPECT_TRUE(CmdModeEnter(transport, kPath));
}

}  // namespace
}  // namespace qfw
