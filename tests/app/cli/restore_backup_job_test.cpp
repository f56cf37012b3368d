// backup and restore on emulated bridges: a saved flash goes back byte for
// byte, and a file that does not fit the device is refused before a write.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <streambuf>
#include <utility>

#include "app/sha256.h"
#include "emulator/hex_text.h"
#include "emulator/presets.h"
#include "flash/image_layout.h"
#include "tests/app/cli/cli_rig.h"

namespace qfw::cli {
namespace {

using test::Bytes;

constexpr const char* kPath = "/dev/sg1";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RestoreBackupTest : public test::CliRig {
 protected:
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
};

TEST_F(RestoreBackupTest, BackupSavesTheWholeFlash) {
  AddBridge(kPath, "QRS642", test::OlderFlash13());
  EXPECT_EQ(Run({"backup", "-d", kPath, "-o", File("saved.bin")}).code, ExitCode::Success);
  EXPECT_EQ(test::ReadFile(File("saved.bin")), test::OlderFlash13());
  EXPECT_TRUE(Contains(Out(), "Saved the flash of /dev/sg1 (65536 bytes) to " + File("saved.bin")));
}

TEST_F(RestoreBackupTest, AFailedUpdateIsUndoneFromItsBackup) {
  emu::EmulatedBridge& bridge = AddBridge(kPath, "QRS642", test::OlderFlash13());
  // The second chunk of each of the three attempts (modes 2, 3, 1) fails,
  // after the first one erased and wrote: the flash is left half written.
  bridge.FailCommands({emu::ParseHexBytes("df 00").value(), 1, 2});
  bridge.FailCommands({emu::ParseHexBytes("df 01").value(), 2, 1});
  ASSERT_EQ(Run({"update", "--yes", "--backup", File("former.bin")}).code, ExitCode::Failure);
  ASSERT_NE(FlashOf(kPath), test::OlderFlash13());

  EXPECT_EQ(Run({"restore", "--yes", "-d", kPath, File("former.bin")}).code, ExitCode::Success) << Err();
  EXPECT_EQ(FlashOf(kPath), test::OlderFlash13());
  EXPECT_TRUE(Contains(Out(), "Restored " + File("former.bin") + " to the flash of /dev/sg1 and verified it."));
  EXPECT_FALSE(bridge.InMode());
}

TEST_F(RestoreBackupTest, AFamily10BridgeWithoutBlockCommandsGoesThroughTheOlderCommands) {
  emu::DeviceConfig config = emu::Preset("QRS641").value();
  config.path = kPath;
  config.blockCommands = false;
  Bytes saved(kFlashImageSize);
  for (std::size_t i = 0; i < saved.size(); ++i) saved[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  saved[126] = 'Q';
  saved[127] = 'R';
  config.flash.contents = saved;
  emu::EmulatedBridge& bridge = bus_.Add(config);

  ASSERT_EQ(Run({"backup", "-d", kPath, "-o", File("saved.bin")}).code, ExitCode::Success) << Err();
  EXPECT_EQ(test::ReadFile(File("saved.bin")), saved);
  bridge.Flash().Load(Bytes(kFlashImageSize, 0x00));
  ASSERT_EQ(Run({"restore", "-y", "-d", kPath, File("saved.bin")}).code, ExitCode::Success) << Err();
  EXPECT_EQ(FlashOf(kPath), saved);
  const auto blockCommand = [](const emu::LogEntry& entry) {
    return entry.cdb[0] == 0xDF && (entry.cdb[11] == 0xFA || entry.cdb[11] == 0xFB);
  };
  EXPECT_FALSE(std::ranges::any_of(bridge.Log(), blockCommand));
}

TEST_F(RestoreBackupTest, AFileThatDoesNotFitTheDeviceIsRefused) {
  AddBridge(kPath, "QRS642", test::OlderFlash13());
  Bytes badChecksum = test::OlderFlash13();
  badChecksum[0x40] ^= 0x01;
  Bytes noConfigBlock = test::OlderFlash13();
  std::fill_n(noConfigBlock.begin() + kConfigOffset13, kConfigSize13, 0xFF);
  const std::vector<std::pair<Bytes, const char*>> files{
      {noConfigBlock, "configuration block (0xC000)"},
      {Bytes(kFlashImageSize, 0xFF), "marker"},
      {test::EmbeddedImage13(), "49408 bytes"},
      {badChecksum, "checksum"},
  };
  for (const auto& [bytes, says] : files) {
    test::WriteFile(File("x.bin"), bytes);
    EXPECT_EQ(Run({"restore", "--yes", "-d", kPath, File("x.bin")}).code, ExitCode::Failure) << says;
    EXPECT_TRUE(Contains(Err(), "is not a plausible flash image for /dev/sg1 (QRS642 Series)")) << Err();
    EXPECT_TRUE(Contains(Err(), says)) << Err();
  }
  EXPECT_EQ(FlashOf(kPath), test::OlderFlash13());
}

TEST_F(RestoreBackupTest, RestoreIsRefusedWhileTheDiskIsMounted) {
  AddBridge(kPath, "QRS642");
  test::WriteFile(File("saved.bin"), test::OlderFlash13());
  checkMounts_ = true;
  test::WriteMountFixture(folder_.Path(), "/dev/sdb2 /home/me/usb ext4 rw 0 0\n");
  EXPECT_EQ(Run({"restore", "--yes", "-d", kPath, File("saved.bin")}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "is mounted"));
  EXPECT_EQ(FlashOf(kPath), Bytes(kFlashImageSize, 0xFF));
}

// Answers the question after something happened meanwhile: the answer a
// person types once the bridge behind the port may have been swapped.
class AnswerAfter final : public std::streambuf {
 public:
  AnswerAfter(std::string answer, std::function<void()> meanwhile)
      : answer_(std::move(answer)), meanwhile_(std::move(meanwhile)) {}

 protected:
  int_type underflow() override {
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
    if (given_) return traits_type::eof();
    given_ = true;
    setg(answer_.data(), answer_.data(), answer_.data() + answer_.size());
    return traits_type::to_int_type(answer_.front());
  }

 private:
  std::string answer_;
  std::function<void()> meanwhile_;
  bool given_ = false;
};

// The question may wait long: after the answer the bridge must still be the
// one checked, the same chip at the same USB port with the same serial.
TEST_F(RestoreBackupTest, RestoreChecksTheBridgeAgainAfterItsQuestion) {
  struct Case {
    const char* name;
    std::function<void(emu::DeviceConfig&)> swap;
    const char* told;
  };
  const std::vector<Case> cases = {
      {"another serial", [](emu::DeviceConfig& c) { c.usbSerial = "QR0009"; }, "serial QR0009"},
      {"no serial", [](emu::DeviceConfig& c) { c.usbSerial.clear(); }, "(now USB port 1-2)"},
      {"another port", [](emu::DeviceConfig& c) { c.usbPort = "2-9"; }, "USB port 2-9"},
  };
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ++n;  // a bridge of its own for each case
    const std::string path = "/dev/sg" + std::to_string(n);
    emu::DeviceConfig config = emu::Preset("QRS642").value();
    config.path = path;
    config.usbPort = "1-" + std::to_string(n);
    config.usbSerial = "QR000" + std::to_string(n);
    emu::EmulatedBridge& bridge = bus_.Add(std::move(config));
    test::WriteFile(File("saved.bin"), test::OlderFlash13());
    const auto before = FlashOf(path);
    // The enclosure at the port is swapped for another one of the same chip
    // while the question waits.
    AnswerAfter answer("y\n", [&] { test.swap(const_cast<emu::DeviceConfig&>(bridge.Config())); });
    Type("");
    std::streambuf* const typed = in_.rdbuf();
    static_cast<std::ios&>(in_).rdbuf(&answer);
    const JobReport report = Run({"restore", "-d", path, File("saved.bin")});
    static_cast<std::ios&>(in_).rdbuf(typed);

    EXPECT_EQ(report.code, ExitCode::Failure);
    EXPECT_TRUE(Contains(Err(), "is no longer the one identified before (now ")) << Err();
    EXPECT_TRUE(Contains(Err(), test.told)) << Err();
    EXPECT_TRUE(Contains(Err(), "Nothing was written.")) << Err();
    EXPECT_EQ(FlashOf(path), before);
    std::filesystem::remove(File("saved.bin"));
  }
}

TEST_F(RestoreBackupTest, DevicesThatCannotBeReachedOrServed) {
  AddBridge("/dev/sg2", "QRB621");
  test::WriteFile(File("saved.bin"), test::OlderFlash13());
  // Every refusal says that nothing was written, the one of a device that is not there too.
  EXPECT_EQ(Run({"restore", "--yes", "-d", "/dev/sg7", File("saved.bin")}).code, ExitCode::NoSuchDevice);
  EXPECT_EQ(Err(), "qfwupdate-cli: no such device: /dev/sg7\nNothing was written.\n");
  EXPECT_EQ(Run({"backup", "-d", "/dev/sg7", "-o", File("b.bin")}).code, ExitCode::NoSuchDevice);
  EXPECT_EQ(Err(), "qfwupdate-cli: no such device: /dev/sg7\nNothing was written.\n");
  EXPECT_EQ(Run({"backup", "-d", "/dev/sg2", "-o", File("b.bin")}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "QRB621 Series"));
  EXPECT_FALSE(std::filesystem::exists(File("b.bin")));
}

// A whole flash of another firmware, with a configuration block of its own.
Bytes FlashWithConfig(std::uint8_t seed, std::uint8_t setting) {
  Bytes flash = test::OtherImage13(seed);
  flash.resize(kFlashImageSize, 0x00);
  for (std::size_t i = 0; i < 100; ++i) flash[kConfigOffset13 + i] = static_cast<std::uint8_t>(setting + i);
  return flash;
}

Bytes ConfigOf(const Bytes& flash) {
  return Bytes(flash.begin() + kConfigOffset13, flash.begin() + kConfigOffset13 + kConfigSize13);
}

TEST_F(RestoreBackupTest, TheDeviceKeepsItsOwnConfigurationBlockUnlessWhole) {
  const Bytes device = FlashWithConfig(0x11, 0x40);
  const Bytes saved = FlashWithConfig(0x22, 0x90);
  test::WriteFile(File("saved.bin"), saved);
  Bytes kept = saved;
  std::ranges::copy(ConfigOf(device), kept.begin() + kConfigOffset13);
  Bytes unsigned_ = device;  // a device block without "QR" (a wiped one) is not kept
  unsigned_[kConfigOffset13 + kConfigSize13 - 1] = 0xFF;
  struct Case {
    const char* what;
    Bytes start;
    std::vector<std::string> extra;
    Bytes expected;
  };
  const std::vector<Case> cases{{"the device's block is kept", device, {}, kept},
                                {"--whole writes the file's", device, {"--whole"}, saved},
                                {"a block without its signature is not kept", unsigned_, {}, saved}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/dev/sg" + std::to_string(++n);
    AddBridge(path, "QRS642", c.start);
    std::vector<std::string> args{"restore", "--yes", "-d", path, File("saved.bin")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(Run(args).code, ExitCode::Success) << Err();
    EXPECT_EQ(FlashOf(path), c.expected);
    EXPECT_EQ(Bridge(path).ResetCount(), 1);
    EXPECT_TRUE(Contains(Out(), "QRS642 Auto reset, Please wait device re-attached!\n"));
    // It ends with a verdict, as an update does: what the bridge runs now.
    EXPECT_TRUE(Contains(Out(), "The bridge is back at " + path + ".\nThe restore is done: " + path + " reports Ver " +
                                    "67.01.00.\n"))
        << Out();
  }
}

// The record beside a backup names the device it came from and the bytes it
// holds; restore writes the file only to that device, and only unchanged.
TEST_F(RestoreBackupTest, ABackupsRecordKeepsItFromAnotherDeviceAndFromChanges) {
  const auto addBridge = [&](const std::string& path, const std::string& serial, const Bytes& flash) {
    emu::DeviceConfig config = emu::Preset("QRS642").value();
    config.path = path;
    config.usbSerial = serial;
    config.flash.contents = flash;
    return &bus_.Add(std::move(config));
  };
  const Bytes flashA = FlashWithConfig(0x11, 0x40);
  const Bytes flashB = FlashWithConfig(0x22, 0x90);
  addBridge("/dev/sg1", "A1", flashA);
  addBridge("/dev/sg2", "B2", flashB);
  ASSERT_EQ(Run({"backup", "-d", "/dev/sg1", "-o", File("a.bin")}).code, ExitCode::Success) << Err();
  const auto record = nlohmann::json::parse(test::ReadFile(File("a.bin.json")));
  EXPECT_EQ(record.at("device").at("usbSerial"), "A1");
  EXPECT_EQ(record.at("device").at("usbPort"), "emulated-sg1");
  EXPECT_EQ(record.at("device").at("chipId"), "0x000D");
  EXPECT_EQ(record.at("device").at("chip"), "QRS642 Series");
  EXPECT_EQ(record.at("device").at("firmware"), "Ver 67.01.00");
  EXPECT_EQ(record.at("flashSize"), kFlashImageSize);
  EXPECT_EQ(record.at("sha256"), Sha256Hex(flashA));
  EXPECT_EQ(record.at("program"), "qfwupdate-cli");

  // Another enclosure: refused before anything is read or saved.
  ASSERT_EQ(Run({"restore", "--yes", "-d", "/dev/sg2", File("a.bin")}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "is the backup of another device (USB port emulated-sg1, serial A1, QRS642 Series, "))
      << Err();
  EXPECT_TRUE(Contains(Err(), "this is USB port emulated-sg2, serial B2. Give --other-device")) << Err();
  EXPECT_TRUE(Contains(Err(), "Nothing was written.")) << Err();
  EXPECT_EQ(FlashOf("/dev/sg2"), flashB);
  EXPECT_FALSE(std::filesystem::exists(*stateDirectory_));

  // A serial number on one side only is not the same device, even on the same port.
  auto noSerial = record;
  noSerial["device"]["usbSerial"] = "";
  std::ofstream(File("a.bin.json")) << noSerial.dump(2);
  ASSERT_EQ(Run({"restore", "--yes", "-d", "/dev/sg1", File("a.bin")}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "Give --other-device")) << Err();
  EXPECT_EQ(FlashOf("/dev/sg1"), flashA);
  std::ofstream(File("a.bin.json")) << record.dump(2);

  // Told so: its code goes in, the enclosure keeps its own configuration block.
  ASSERT_EQ(Run({"restore", "--yes", "--other-device", "-d", "/dev/sg2", File("a.bin")}).code, ExitCode::Success)
      << Err();
  Bytes expected = flashA;
  std::ranges::copy(ConfigOf(flashB), expected.begin() + kConfigOffset13);
  EXPECT_EQ(FlashOf("/dev/sg2"), expected);

  // A changed file, or a record that is none, is refused for its own device too.
  Bytes changed = flashA;
  changed[kConfigOffset13 + 3] ^= 0x01;  // still a plausible flash
  test::WriteFile(File("a.bin"), changed);
  EXPECT_EQ(Run({"restore", "--yes", "-d", "/dev/sg1", File("a.bin")}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "changed since it was saved")) << Err();
  test::WriteFile(File("a.bin"), flashA);
  std::ofstream(File("a.bin.json")) << "{\"format\": \"something else\"}";
  EXPECT_EQ(Run({"restore", "--yes", "-d", "/dev/sg1", File("a.bin")}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "a.bin.json is not the record of a backup of this program.")) << Err();
  EXPECT_EQ(FlashOf("/dev/sg1"), flashA);
}
}  // namespace
}  // namespace qfw::cli
