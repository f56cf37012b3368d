// Reads answered from memory: only the same read of the same device with
// nothing in between that could change the answer, and never a flash block
// read while the chip is busy or after anything wrote to it.

#include "device/read_reuse.h"

#include <gtest/gtest.h>

#include <functional>

#include "device/commands.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/presets.h"
#include "tests/support/fake_host.h"

namespace qfw {
namespace {

using Bytes = std::vector<std::uint8_t>;
const std::string kPath = "/dev/sg1";

class ReadReuseTest : public testing::Test {
 protected:
  ReadReuseTest() {
    emu::DeviceConfig config = emu::Preset("QRS642").value();
    config.path = kPath;
    config.flash.contents = Bytes(65536, 0x5A);
    bridge_ = &bus_.Add(std::move(config));
    emu::DeviceConfig other = emu::Preset("QRS641").value();
    other.path = "/dev/sg2";
    bus_.Add(std::move(other));
  }

  // How many requests reached the device at path.
  std::size_t Sent(const std::string& path = kPath) { return bus_.Find(path)->Log().size(); }

  Bytes Inquire(const std::string& path = kPath) {
    Bytes answer(40);
    EXPECT_TRUE(Inquiry(transport_, path, answer));
    return answer;
  }
  Bytes ReadBlock() {
    Bytes block(8192);
    EXPECT_TRUE(CmdReadFlashBlock(transport_, kPath, 0x2000, block).ok);
    return block;
  }
  void Status() {
    std::uint8_t status = 0;
    (void)CmdFlashStatus(transport_, kPath, status);
  }

  test::ManualClock clock_;
  emu::EmulatedBus bus_{clock_};
  emu::EmulatedPassThrough driver_{bus_};
  ReadReuse reuse_{driver_};
  Transport transport_{reuse_};
  emu::EmulatedBridge* bridge_ = nullptr;
};

TEST_F(ReadReuseTest, IdentificationReadsAreSentOnceUntilSomethingElseIs) {
  struct Case {
    const char* between;
    std::function<void()> act;
    std::size_t sent;  // requests of the second look, the one between included
  };
  const Case cases[] = {
      {"nothing", [] {}, 0},
      {"plain reads (flash kind, chip code)",
       [&] {
         std::array<std::uint8_t, 4> kind{};
         (void)CmdReadFlashKind(transport_, kPath, kind);
         Bytes code(40);
         (void)CmdReadChipCode(transport_, kPath, code);
       },
       2},
      {"the same reads of another device", [&] { (void)Inquire("/dev/sg2"); }, 0},
      {"the vendor mode", [&] { (void)CmdModeEnter(transport_, kPath); }, 1 + 2},
      {"an SPI command, which reaches the flash chip", [&] { (void)CmdSpiCommand(transport_, kPath, 0x9F); }, 1 + 2},
      {"a request that failed",
       [&] {
         bridge_->FailCommands({.prefix = {0xFF, 0x04, 0x23}, .nth = 1, .count = 1});
         std::array<std::uint8_t, 4> kind{};
         (void)CmdReadFlashKind(transport_, kPath, kind);
       },
       1 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    reuse_.Start();
    const Bytes first = Inquire();
    Bytes info(16);
    (void)CmdReadChipInfo(transport_, kPath, info);
    const std::size_t before = Sent();
    c.act();
    EXPECT_EQ(Inquire(), first);
    Bytes again(16);
    (void)CmdReadChipInfo(transport_, kPath, again);
    EXPECT_EQ(again, info);
    EXPECT_EQ(Sent() - before, c.sent);
    reuse_.Stop();
  }
}

TEST_F(ReadReuseTest, NothingIsKeptOutsideAScope) {
  (void)Inquire();
  (void)Inquire();
  EXPECT_EQ(Sent(), 2U);
  reuse_.Start();
  (void)Inquire();
  reuse_.Stop();
  reuse_.Start();
  (void)Inquire();
  EXPECT_EQ(Sent(), 4U) << "a new scope remembers nothing of the last";
}

TEST_F(ReadReuseTest, FlashBlocksAreReadAgainUnlessTheChipSaidReadyAndNothingWrote) {
  reuse_.Start();
  Status();
  const Bytes block = ReadBlock();
  Status();
  EXPECT_EQ(ReadBlock(), block);
  EXPECT_EQ(Sent(), 3U) << "two status reads, one block read";
  EXPECT_EQ(reuse_.Reused(), 1U);

  // A write between: the block is read from the chip, and holds the new bytes.
  const Bytes zeros(8192, 0x00);
  ASSERT_TRUE(CmdWriteFlashBlock(transport_, kPath, 0x2000, zeros, 0));
  clock_.Advance(std::chrono::milliseconds{100});
  Status();
  EXPECT_EQ(ReadBlock(), zeros);
  Status();
  EXPECT_EQ(ReadBlock(), zeros);
  EXPECT_EQ(Sent(), 3U + 4U);

  // A busy chip reads 0xFF: such a read is neither kept nor answered.
  bridge_->SetStayBusy(true);
  Status();
  EXPECT_EQ(ReadBlock(), Bytes(8192, 0xFF));
  bridge_->SetStayBusy(false);
  Status();
  EXPECT_EQ(ReadBlock(), zeros);
  EXPECT_EQ(Sent(), 7U + 4U);

  // Without a ready status just before, nothing is answered from memory.
  reuse_.Stop();
  reuse_.Start();
  (void)ReadBlock();
  (void)ReadBlock();
  EXPECT_EQ(Sent(), 11U + 2U);
}

}  // namespace
}  // namespace qfw
