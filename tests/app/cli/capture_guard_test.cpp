// The capture's gate: every command builder that identifies or reads gets
// through it, every other one (whatever its arguments) never reaches the
// device; and a capture of an emulated bridge sent the bridge nothing else.

#include "app/cli/capture_guard.h"

#include <gtest/gtest.h>

#include <functional>

#include "device/commands.h"
#include "emulator/command_log.h"
#include "device/transport.h"
#include "tests/app/cli/cli_rig.h"

namespace qfw::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts what reaches it.
class Counter final : public PassThrough {
 public:
  // Every request counts once and reports success, so reached is exactly the number of requests
  // that got past the guard.
  ScsiResult Execute(const std::string&, const ScsiRequest&) override {
    ++reached;
    return {.opened = true, .completed = true};
  }
  int reached = 0;
};

using Command = std::function<void(Transport&)>;
const std::string kPath = "/dev/sg1";

// Each builder runs against a fresh Counter and guard, so a refusal in one case cannot carry into
// the next.
TEST(CaptureGuardTest, OnlyCommandsThatIdentifyOrReadGetThrough) {
  const std::vector<std::pair<const char*, Command>> reading{
      {"INQUIRY", [](Transport& t) { Bytes b(96); (void)Inquiry(t, kPath, b); }},
      {"chip information", [](Transport& t) { Bytes b(16); (void)CmdReadChipInfo(t, kPath, b); }},
      {"chip code", [](Transport& t) { Bytes b(40); (void)CmdReadChipCode(t, kPath, b); }},
      {"identify", [](Transport& t) { std::array<std::uint8_t, 2> b{}; (void)CmdReadIdentify(t, kPath, b); }},
      {"controller memory", [](Transport& t) { Bytes b(4); (void)CmdReadMemory(t, kPath, b, 0x5080); }},
      {"flash block read", [](Transport& t) { Bytes b(8192); (void)CmdReadFlashBlock(t, kPath, 0xC000, b); }},
      {"flash read", [](Transport& t) { Bytes b(256); (void)CmdFlashRead(t, kPath, 0x1234, b); }},
      {"flash status", [](Transport& t) { std::uint8_t s = 0; (void)CmdFlashStatus(t, kPath, s); }},
      {"flash kind", [](Transport& t) { std::array<std::uint8_t, 4> b{}; (void)CmdReadFlashKind(t, kPath, b); }},
      {"SPI id 9F", [](Transport& t) { (void)CmdSpiCommand(t, kPath, 0x9F); }},
      {"SPI response", [](Transport& t) { Bytes b(4); (void)CmdSpiResponse(t, kPath, b); }},
      {"3-byte id", [](Transport& t) { std::array<std::uint8_t, 3> b{}; (void)CmdSpiReadId3(t, kPath, b, 0xAB, true); }},
      {"ROM status", [](Transport& t) { (void)CmdRomStatus(t, kPath); }},
      {"ROM read", [](Transport& t) { Bytes b(512); (void)CmdRomRead(t, kPath, 0x8000, b); }},
  };
  // One zero-filled 4096-byte payload serves every writing builder; the guard must refuse them
  // whatever the bytes.
  const Bytes data(4096, 0x00);
  const std::vector<std::pair<const char*, Command>> changing{
      {"block write", [&](Transport& t) { (void)CmdWriteFlashBlock(t, kPath, 0, data, 0x02); }},
      {"block write, mode 0", [&](Transport& t) { (void)CmdWriteFlashBlock(t, kPath, 0x1000, data, 0x00); }},
      {"flash write", [&](Transport& t) { (void)CmdFlashWrite(t, kPath, 0, data); }},
      {"chip erase", [](Transport& t) { (void)CmdFlashChipErase(t, kPath); }},
      {"sector erase", [](Transport& t) { (void)CmdFlashSectorErase(t, kPath, 0x8000); }},
      {"prepare flash", [](Transport& t) { (void)CmdPrepareFlash(t, kPath); }},
      {"reset", [](Transport& t) { (void)CmdDeviceReset(t, kPath); }},
      {"mode enter", [](Transport& t) { (void)CmdModeEnter(t, kPath); }},
      {"mode leave", [](Transport& t) { (void)CmdModeLeave(t, kPath); }},
      {"ROM execute", [](Transport& t) { (void)CmdRomExecute(t, kPath); }},
      {"ROM program", [&](Transport& t) { (void)CmdRomProgram(t, kPath, data, 0); }},
      {"ROM sequence", [](Transport& t) { (void)CmdRomLoadSequence(t, kPath, 1); }},
      {"internal ROM", [](Transport& t) { (void)CmdSwitchInternalRom(t, kPath); }},
      // The SPI command passes only the id opcodes: write enable, chip
      // erase, sector erase and page program of the chip do not.
      {"SPI 06", [](Transport& t) { (void)CmdSpiCommand(t, kPath, 0x06); }},
      {"SPI C7", [](Transport& t) { (void)CmdSpiCommand(t, kPath, 0xC7); }},
      {"SPI 20", [](Transport& t) { (void)CmdSpiCommand(t, kPath, 0x20); }},
      {"SPI 02", [](Transport& t) { (void)CmdSpiCommand(t, kPath, 0x02); }},
  };
  for (const auto& [name, send] : reading) {
    SCOPED_TRACE(name);
    Counter device;
    CaptureGuard guard(device);
    Transport t(guard);
    send(t);
    // A reading command must reach the device exactly once and leave Refused false.
    EXPECT_EQ(device.reached, 1);
    EXPECT_FALSE(guard.Refused());
  }
  for (const auto& [name, send] : changing) {
    SCOPED_TRACE(name);
    Counter device;
    CaptureGuard guard(device);
    Transport t(guard);
    send(t);
    // A changing command must not reach the device at all, and the guard must record that it
    // refused something.
    EXPECT_EQ(device.reached, 0);
    EXPECT_TRUE(guard.Refused());
  }
}

// No command the gate passes sends data to the device, whatever its bytes.
TEST(CaptureGuardTest, NoCommandItPassesSendsData) {
  // Walks every row of the vendor command table: any CDB that ReadingCommandOf accepts with the
  // row's direction must have direction In, so the set of passing commands lies within those that
  // only bring data back.
  for (const VendorCommandRow& row : kVendorCommands) {
    SCOPED_TRACE(std::string(row.name));
    const Cdb cdb = FixedBytes(row.command);
    if (ReadingCommandOf(row.direction, cdb) != nullptr) {
      EXPECT_EQ(row.direction, DataDirection::In);
    }
  }
}

class CaptureJobTest : public test::CliRig {};

// A whole capture job against an emulated bridge: every command in the bridge's log must be one
// the guard would pass, and the flash must be unchanged afterwards.
TEST_F(CaptureJobTest, TheCaptureSendsTheBridgeOnlyReads) {
  AddBridge("/dev/sg1", "QRS642", test::OlderFlash13());
  const auto file = folder_ / "bridge.json";
  const JobReport report = Run({"capture", "--device", "/dev/sg1", "-o", file.string()});
  ASSERT_EQ(report.code, ExitCode::Success) << Err();
  // A non-empty log, so the loop below cannot pass by checking nothing.
  ASSERT_FALSE(Bridge("/dev/sg1").Log().empty());
  for (const auto& entry : Bridge("/dev/sg1").Log()) {
    // TraceLine prints the offending command when one that is not a read turns up in the log.
    EXPECT_NE(ReadingCommandOf(entry.direction, entry.cdb), nullptr) << emu::TraceLine(entry);
  }
  EXPECT_EQ(FlashOf("/dev/sg1"), test::OlderFlash13());
}

}  // namespace
}  // namespace qfw::cli
