// update on emulated bridges in virtual time: the backup before the write,
// the outcome texts and exit codes, the re-attach, the user's image, and the
// refusals that must leave the flash as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "flash/image_layout.h"
#include "tests/app/cli/cli_rig.h"
#include "tests/support/scripted_bridge.h"

namespace qfw::cli {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

constexpr const char* kPath = "/dev/sg1";

bool HoldsCodeOf(const Bytes& flash, const Bytes& image) {
  return std::equal(image.begin(), image.begin() + kAlreadyUpdatedCompare13, flash.begin());
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kNoFirmware =
    "This build carries no firmware for this controller; give an image with --image FILE\nNothing was written.";

using qfw::test::ChangesDevice;

class UpdateJobTest : public test::CliRig {
 protected:
  std::string BackupFile() const { return (folder_ / "former.bin").string(); }
  JobReport Update(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"update", "--yes", "--backup", BackupFile()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
};

TEST_F(UpdateJobTest, SavesTheFormerFlashThenInstallsTheImageAndWaitsForTheBridge) {
  const Bytes former = test::OlderFlash13();
  AddBridge(kPath, "QRS642", former);
  const JobReport report = Update();
  EXPECT_EQ(report.code, ExitCode::Success) << Out() << Err();
  EXPECT_EQ(test::ReadFile(BackupFile()), former);
  const Bytes flash = FlashOf(kPath);
  EXPECT_TRUE(HoldsCodeOf(flash, test::EmbeddedImage13()));
  EXPECT_EQ(flash[kConfigOffset13 + 20], 0xA7);  // the device's own setting survived
  EXPECT_EQ(Bridge(kPath).ResetCount(), 1);
  EXPECT_GE(clock_.Now(), 1500ms);  // the re-attach delay passed while waiting
  EXPECT_TRUE(Contains(Out(), "Saved the former flash of /dev/sg1 to " + BackupFile()));
  EXPECT_TRUE(Contains(Out(), "QRS642 Auto reset, Please wait device re-attached!\n"));
  EXPECT_TRUE(Contains(Out(), "The bridge is back at /dev/sg1.\nThe chip already updated!!\n"));
}

// The scan has just read the whole flash, and nothing wrote since: with
// --yes the backup takes that read (its status reads still go to the
// bridge). When the user is asked, the flash is read again after the answer.
TEST_F(UpdateJobTest, TheBackupTakesTheScansReadUnlessTheUserWasAsked) {
  const auto blockReadsBeforeTheWrite = [&](const std::string& path) {
    const auto block = [](std::uint8_t function) {
      return [function](const emu::LogEntry& e) { return e.cdb[0] == 0xDF && e.cdb[11] == function; };
    };
    const auto& log = Bridge(path).Log();
    return std::count_if(log.begin(), std::ranges::find_if(log, block(0xFB)), block(0xFA));
  };
  const Bytes former = test::OlderFlash13();
  AddBridge("/dev/sg1", "QRS642", former);
  AddBridge("/dev/sg2", "QRS642", former);
  ASSERT_EQ(Update({"--device", "/dev/sg1", "--wait", "0"}).code, ExitCode::Success) << Err();
  EXPECT_EQ(test::ReadFile(BackupFile()), former);
  EXPECT_EQ(blockReadsBeforeTheWrite("/dev/sg1"), 8 + 1) << "the scan's 8, and the configuration block";

  Type("y\n");
  const std::string asked = (folder_ / "asked.bin").string();
  ASSERT_EQ(Run({"update", "--device", "/dev/sg2", "--backup", asked, "--wait", "0"}).code, ExitCode::Success);
  EXPECT_EQ(test::ReadFile(asked), former);
  EXPECT_EQ(blockReadsBeforeTheWrite("/dev/sg2"), 8 + 8 + 1);
}

TEST_F(UpdateJobTest, WithoutABackupFileTheStateFolderGetsOne) {
  AddBridge(kPath, "QRS642");
  ASSERT_EQ(Run({"update", "--yes", "--wait", "0"}).code, ExitCode::Success) << Err();
  std::vector<std::filesystem::path> saved;
  for (const auto& entry : std::filesystem::directory_iterator(*stateDirectory_)) {
    if (entry.path().filename() != "history.jsonl") saved.push_back(entry.path());
  }
  std::ranges::sort(saved);
  ASSERT_EQ(saved.size(), 2u);  // the backup and its record
  EXPECT_TRUE(saved[0].filename().string().starts_with("QRS642-usbemulated-sg1-")) << saved[0];
  EXPECT_EQ(saved[1], saved[0].string() + ".json");
  EXPECT_EQ(test::ReadFile(saved[0]), Bytes(kFlashImageSize, 0xFF));
  EXPECT_TRUE(Contains(Out(), saved[0].string()));
}

// The hint after a failed update names what brings the bridge back.
TEST_F(UpdateJobTest, AFailedWriteSaysUpdateFailAndHowToRecover) {
  struct Case {
    const char* what;
    std::function<void(emu::EmulatedBridge&)> fault;
    std::string hint;  // in the error output
    std::string notHint;
  };
  const std::vector<Case> cases{
      {"a former flash restore takes", [](emu::EmulatedBridge& b) { b.FlipOnRead({0xC010, 0x01}); },
       "qfwupdate-cli restore --device /dev/sg1 " + BackupFile() + "\n", "update --device"},
      {"a former flash restore refuses (read back wrong in its code area)",
       [](emu::EmulatedBridge& b) { b.FlipOnRead({0x1000, 0x01}); },
       "To bring the bridge back, update it again:\n  qfwupdate-cli update --device /dev/sg1\n", "restore --device"},
      {"nothing reached the flash (held open elsewhere)", [](emu::EmulatedBridge& b) { b.SetHeldOpen(true); },
       "Nothing was written.\n", "restore --device"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/dev/sg" + std::to_string(++n);
    emu::EmulatedBridge& bridge = AddBridge(path, "QRS642", test::OlderFlash13());
    c.fault(bridge);  // every verification, or every write, fails
    std::filesystem::remove(BackupFile());
    std::filesystem::remove(BackupFile() + ".json");
    const JobReport report = Update({"--device", path});
    EXPECT_EQ(report.code, ExitCode::Failure);
    EXPECT_TRUE(Contains(Out(), "Update    fail!!\n"));
    EXPECT_TRUE(Contains(Err(), "could not be written and verified")) << Err();
    std::string hint = c.hint;
    if (const auto at = hint.find("/dev/sg1"); at != std::string::npos) hint.replace(at, 8, path);
    EXPECT_TRUE(Contains(Err(), hint)) << Err();
    EXPECT_FALSE(Contains(Err(), c.notHint)) << Err();
    EXPECT_EQ(bridge.ResetCount(), 0);
    bus_.Unplug(path);
  }
}

TEST_F(UpdateJobTest, TheRunUpdatesTheFirstDeviceThatNeedsItOrTheOneNamed) {
  AddBridge("/dev/sg1", "QRS642", test::EmbeddedImage13());  // already updated
  AddBridge("/dev/sg2", "QRS642");
  AddBridge("/dev/sg3", "QRS642");
  EXPECT_EQ(Update({"--wait", "0"}).device, "/dev/sg2");
  // Each backup is a new file.
  EXPECT_EQ(Run({"update", "--yes", "--backup", (folder_ / "sg3.bin").string(), "--wait", "0", "--device", "/dev/SG3"})
                .device,
            "/dev/sg3");
  EXPECT_TRUE(HoldsCodeOf(FlashOf("/dev/sg3"), test::EmbeddedImage13()));
  // The scan's vendor mode is left on every device but the updated one.
  EXPECT_FALSE(Bridge("/dev/sg1").InMode());
}

struct ChoiceCase {
  const char* name;
  std::vector<std::string> args;
  ExitCode code;
  const char* says;
};

TEST_F(UpdateJobTest, NothingToDoAndNoSuchDeviceHaveTheirOwnExitCodes) {
  AddBridge("/dev/sg1", "QRS642", test::EmbeddedImage13());
  AddBridge("/dev/sg4", "usb-stick");
  const std::vector<ChoiceCase> cases{
      {"all updated", {"update", "--yes"}, ExitCode::NothingToDo, "The chip already updated!!\n"},
      {"named, updated", {"update", "--yes", "-d", "/dev/sg1"}, ExitCode::NothingToDo, "The chip already updated!!"},
      {"absent", {"update", "--yes", "-d", "/dev/sg9"}, ExitCode::NoSuchDevice,
       "no such device: /dev/sg9\nNothing was written."},
      {"not a bridge", {"update", "--yes", "-d", "/dev/sg4"}, ExitCode::NoSuchDevice,
       "not a bridge this program updates (Unknown Chip)\nNothing was written."},
  };
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(Run(c.args).code, c.code) << c.name;
    EXPECT_TRUE(Contains(Out() + Err(), c.says)) << c.name << ": " << Out() << Err();
  }
  EXPECT_EQ(Bridge("/dev/sg1").ResetCount(), 0);
}

// Nothing at all is "No device found!!"; devices that are no bridge this
// program updates are counted and named, so that the user sees why.
TEST_F(UpdateJobTest, NoBridgeAtAllIsNoDeviceFound) {
  EXPECT_EQ(Run({"update", "--yes"}).code, ExitCode::NoSuchDevice);
  EXPECT_EQ(Out(), "No device found!!\n");
  AddBridge("/dev/sg4", "usb-stick");
  EXPECT_EQ(Run({"update", "--yes"}).code, ExitCode::NoSuchDevice);
  EXPECT_EQ(Out(), "1 device was found, and none is a bridge this program updates (QRS641 or QRS642):\n"
                   "  /dev/sg4: Unknown Chip\n");
}

TEST_F(UpdateJobTest, AUsersImageReplacesTheEmbeddedOneEverywhere) {
  AddBridge(kPath, "QRS642", test::EmbeddedImage13());
  const Bytes image = test::OtherImage13(0x42);
  test::WriteFile(folder_ / "user.bin", image);
  // Already updated with the embedded image, but not with the user's.
  ASSERT_EQ(Update({"--image", (folder_ / "user.bin").string()}).code, ExitCode::Success) << Out() << Err();
  EXPECT_TRUE(HoldsCodeOf(FlashOf(kPath), image));
  EXPECT_TRUE(Contains(Out(), "The chip already updated!!"));  // the check after the re-attach used it too
}

TEST_F(UpdateJobTest, ABadImageFileIsRefusedBeforeAnythingIsSent) {
  AddBridge(kPath, "QRS642");
  Bytes image = test::EmbeddedImage13();
  image[0x3000] ^= 0x10;
  test::WriteFile(folder_ / "bad.bin", image);
  EXPECT_EQ(Update({"--image", (folder_ / "bad.bin").string()}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "is not a QRS642 firmware image: the checksum"));
  EXPECT_TRUE(Contains(Err(), "Nothing was written."));
  EXPECT_TRUE(Bridge(kPath).Log().empty());
  EXPECT_EQ(Update({"--image", (folder_ / "missing.bin").string()}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "cannot open"));
}

// Refusals after the device is known and before anything is saved, asked
// or sent that changes it.
struct RefusalCase {
  const char* name;
  std::string path;
  const char* preset;
  std::string imageFile;  // given with --image; empty: none
  std::string says;       // the whole message after the program's name
};

TEST_F(UpdateJobTest, AnImageOfTheOtherFamilyOrNoImageIsRefused) {
  resources_ = qfw::test::MemoryResourceStore();  // the build carries nothing
  const auto file13 = folder_ / "image13.bin";
  const auto file10 = folder_ / "image10.bin";
  test::WriteFile(file13, test::EmbeddedImage13());
  test::WriteFile(file10, test::Image10());
  const std::vector<RefusalCase> cases{
      {"QRS642 image, QRS641 bridge", "/dev/sg1", "QRS641", file13.string(),
       file13.string() + " is a QRS642 image, and /dev/sg1 is a QRS641 controller.\nNothing was written."},
      {"QRS641 image, QRS642 bridge", "/dev/sg2", "QRS642", file10.string(),
       file10.string() + " is a QRS641 image, and /dev/sg2 is a QRS642 controller.\nNothing was written."},
      {"no QRS642 image", "/dev/sg3", "QRS642", "", kNoFirmware},
      {"no QRS641 image", "/dev/sg4", "QRS641", "", kNoFirmware},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    emu::EmulatedBridge& bridge = AddBridge(c.path, c.preset);
    std::vector<std::string> args{"update", "--yes"};
    if (!c.imageFile.empty()) args.insert(args.end(), {"--image", c.imageFile});
    EXPECT_EQ(Run(args).code, ExitCode::Failure);
    EXPECT_EQ(Err(), "qfwupdate-cli: " + c.says + "\n");
    EXPECT_TRUE(std::ranges::none_of(bridge.Log(), [](const emu::LogEntry& e) { return ChangesDevice(e.cdb); }));
    EXPECT_EQ(FlashOf(c.path), Bytes(kFlashImageSize, 0xFF));
    EXPECT_FALSE(std::filesystem::exists(*stateDirectory_)) << "no backup";
    bus_.Unplug(c.path);
  }
}

TEST_F(UpdateJobTest, AFamily10BridgeIsToldToBePowerCycled) {
  Bytes image(0x9000, 0x3C);
  image[126] = 'Q';
  image[127] = 'R';
  resources_.Add("QRS641", "FW1802", image);
  AddBridge(kPath, "QRS641");
  ASSERT_EQ(Update().code, ExitCode::Success) << Out() << Err();
  EXPECT_TRUE(Contains(Out(), "Please power cycle the device\n"));
  EXPECT_EQ(FlashOf(kPath)[0x100], 0x3C);
}

TEST_F(UpdateJobTest, ABridgeThatDoesNotComeBackInTimeIsAFailure) {
  emu::DeviceConfig config = emu::Preset("QRS642").value();
  config.path = kPath;
  config.resetReattach = 60s;
  bus_.Add(config);
  EXPECT_EQ(Update({"--wait", "10"}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "did not re-attach within 10 s"));
  EXPECT_LT(clock_.Now(), 60s);
}

TEST_F(UpdateJobTest, ABridgeThatDoesNotResetIsNotReportedAsBack) {
  emu::EmulatedBridge& bridge = AddBridge(kPath, "QRS642", test::OlderFlash13());
  bridge.FailCommands({.prefix = {0xFF, 0x04, 0x26}, .nth = 1, .count = 9});  // the reset is refused
  EXPECT_EQ(Update().code, ExitCode::Success) << Err();
  EXPECT_EQ(bridge.ResetCount(), 0);
  EXPECT_TRUE(HoldsCodeOf(FlashOf(kPath), test::EmbeddedImage13()));
  EXPECT_TRUE(Contains(Out(), "The bridge did not reset by itself.\nPlease power cycle the device\n"));
  EXPECT_FALSE(Contains(Out(), "is back")) << Out();
  EXPECT_FALSE(Contains(Out(), "already updated")) << Out();
}

// A bridge whose update failed still runs its former firmware: the job
// sends it back to normal mode, as its last command. An updated bridge
// resets, or waits to be power-cycled, in the vendor mode it was written in.
TEST_F(UpdateJobTest, OnlyABridgeWhoseUpdateFailedLeavesTheVendorMode) {
  Bytes image10(0x9000, 0x3C);
  image10[126] = 'Q';
  image10[127] = 'R';
  resources_.Add("QRS641", "FW1802", image10);
  const auto leavesMode = [](const emu::LogEntry& e) {
    return e.cdb[0] == 0xFF && e.cdb[1] == 0x04 && e.cdb[2] == 0x51 && e.cdb[3] == 0x52 && e.cdb[4] == 0xAA;
  };
  struct Case {
    const char* what;
    const char* preset;
    std::function<void(emu::EmulatedBridge&)> fault;
    ExitCode code;
  };
  const std::vector<Case> cases{
      {"verification fails", "QRS642", [](emu::EmulatedBridge& b) { b.FlipOnRead({0xC010, 0x01}); },
       ExitCode::Failure},
      {"a family-10 bridge is updated (stays attached)", "QRS641", {}, ExitCode::Success},
      {"a family-13 bridge is updated, its reset refused (stays attached)", "QRS642",
       [](emu::EmulatedBridge& b) { b.FailCommands({.prefix = {0xFF, 0x04, 0x26}, .nth = 1, .count = 9}); },
       ExitCode::Success},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/dev/sg" + std::to_string(++n);
    const bool family13 = c.preset == std::string("QRS642");
    emu::EmulatedBridge& bridge = AddBridge(path, c.preset, family13 ? test::OlderFlash13() : Bytes{});
    if (c.fault) c.fault(bridge);
    std::filesystem::remove(BackupFile());
    std::filesystem::remove(BackupFile() + ".json");
    ASSERT_EQ(Update({"--device", path, "--wait", "0"}).code, c.code) << Err();
    const auto& log = bridge.Log();
    const auto written = std::ranges::find_if(
        log, [](const emu::LogEntry& e) { return e.direction == DataDirection::Out && e.dataLength > 0; });
    ASSERT_NE(written, log.end()) << "the update wrote";
    const bool failed = c.code == ExitCode::Failure;
    EXPECT_EQ(std::count_if(written, log.end(), leavesMode), failed ? 1 : 0);
    if (failed) {
      EXPECT_TRUE(leavesMode(log.back())) << "the last command";
    }
    bus_.Unplug(path);
  }
}

// update --all: a node the user may not open may be a bridge that needs
// the update, so the command does the others and still fails; a refusal on
// one bridge (a mounted disk) does not stop the next.
TEST_F(UpdateJobTest, UpdateAllDoesEveryBridgeItCanAndFailsForTheRest) {
  AddBridge("/dev/sg1", "QRS642").SetPermissionDenied(true);
  AddBridge("/dev/sg2", "QRS642", test::OlderFlash13());
  EXPECT_EQ(Run({"update", "--all", "--yes", "--wait", "0"}).code, ExitCode::Failure);
  EXPECT_TRUE(HoldsCodeOf(FlashOf("/dev/sg2"), test::EmbeddedImage13()));
  EXPECT_TRUE(Contains(Err(), "No permission to open /dev/sg1")) << Err();
  EXPECT_TRUE(Contains(Out(), "\n/dev/sg1  usb:emulated-sg1  -             -      refused  -\n/dev/sg2  ")) << Out();
}

// A stop request that arrives as soon as the job begins to change a bridge,
// held to the job's end as the program's watcher holds it.
class StopDuringTheFirstWrite final : public InterruptionHold {
 public:
  void Begin() override { begun_ = true; }
  void End() override {}
  int HeldSignal() const override { return begun_ ? SIGTERM : 0; }

 private:
  bool begun_ = false;
};

// Two bridges that need the update, on a machine of their own.
class Fleet final : public test::CliRig {
 public:
  Fleet() {
    AddBridge("/dev/sg1", "QRS642", test::OlderFlash13());
    AddBridge("/dev/sg2", "QRS642", test::OlderFlash13());
  }
  void TestBody() override {}
  using CliRig::Bridge;
  using CliRig::Err;
  using CliRig::FlashOf;
  using CliRig::interruptions_;
  using CliRig::Out;
  using CliRig::Run;
};

// update --all goes on after a bridge it left as it was, and stops after
// one whose flash it changed without finishing (whatever failed there may
// fail on the next), or once a stop request is held: the rest are "not
// attempted", and the run is no success.
TEST(UpdateAllStopRule, StopsOnlyAfterAChangedFlashOrAHeldStop) {
  enum class First { Updated, Refused, ReadFails, WriteFails, StopHeld };
  struct Case {
    const char* name;
    First first;
    bool secondUpdated;
    ExitCode code;
  };
  const Case cases[] = {
      {"the first is updated", First::Updated, true, ExitCode::Success},
      {"the first is refused before any change", First::Refused, true, ExitCode::Failure},
      {"the first fails before any change", First::ReadFails, true, ExitCode::Failure},
      {"the first fails with its flash changed", First::WriteFails, false, ExitCode::Failure},
      {"a stop request is held during the first", First::StopHeld, false, ExitCode::Failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fleet fleet;
    emu::EmulatedBridge& first = fleet.Bridge("/dev/sg1");
    StopDuringTheFirstWrite stop;
    if (c.first == First::StopHeld) fleet.interruptions_ = &stop;
    if (c.first == First::Refused) first.SetPermissionDenied(true);
    if (c.first == First::ReadFails) first.FailCommands({.prefix = {0xDF, 0x10}, .nth = 3, .count = 1000});
    if (c.first == First::WriteFails) {
      first.FailCommands({.prefix = {0xDF, 0x00}, .nth = 1, .count = 2});
      first.FailCommands({.prefix = {0xDF, 0x01}, .nth = 2, .count = 1000});
    }
    EXPECT_EQ(fleet.Run({"update", "--all", "--yes", "--wait", "0"}).code, c.code) << fleet.Err();
    EXPECT_EQ(HoldsCodeOf(fleet.FlashOf("/dev/sg2"), test::EmbeddedImage13()), c.secondUpdated)
        << fleet.Out() << fleet.Err();
    EXPECT_EQ(Contains(fleet.Out(), "not-attempted"), !c.secondUpdated) << fleet.Out();
    EXPECT_EQ(fleet.FlashOf("/dev/sg1") != test::OlderFlash13(), c.first != First::Refused && c.first != First::ReadFails)
        << "what the first bridge holds";
  }
}

class UpdateSafetyTest : public UpdateJobTest {
 protected:
  void SetUp() override {
    AddBridge(kPath, "QRS642", test::OlderFlash13());
    checkMounts_ = true;
    test::WriteMountFixture(folder_.Path(), "");  // the bridge's disk, nothing mounted
  }
  bool Untouched() { return FlashOf(kPath) == test::OlderFlash13(); }
};

TEST_F(UpdateSafetyTest, AMountedFileSystemOnTheBridgeRefusesTheWrite) {
  test::WriteMountFixture(folder_.Path(), "/dev/sdb1 /media/usb ext4 rw 0 0\n");
  EXPECT_EQ(Update().code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "/dev/sdb1 on /media/usb"));
  EXPECT_TRUE(Untouched());
  EXPECT_FALSE(std::filesystem::exists(BackupFile()));
}

TEST_F(UpdateSafetyTest, ForceWritesAnywayAfterTheWarning) {
  test::WriteMountFixture(folder_.Path(), "/dev/sdb1 /media/usb ext4 rw 0 0\n");
  EXPECT_EQ(Update({"--force", "--wait", "0"}).code, ExitCode::Success);
  EXPECT_TRUE(Contains(Err(), "writing anyway (--force)"));
  EXPECT_FALSE(Untouched());
}

TEST_F(UpdateSafetyTest, UnmountedDisksDoNotStopIt) {
  test::WriteMountFixture(folder_.Path(), "/dev/sda1 / ext4 rw 0 0\n");
  EXPECT_EQ(Update({"--wait", "0"}).code, ExitCode::Success) << Err();
}

TEST_F(UpdateSafetyTest, OnATerminalTheUserIsAskedFirst) {
  Type("n\n");
  EXPECT_EQ(Run({"update", "--backup", BackupFile()}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Out(), "Update the firmware of /dev/sg1 (Quorell QRS642 Bridge, QRS642 Series, Ver 67.01.00)?"));
  EXPECT_TRUE(Contains(Out(), "Nothing was written."));
  EXPECT_TRUE(Untouched());
  Type("yes\n");
  EXPECT_EQ(Run({"update", "--backup", BackupFile(), "--wait", "0"}).code, ExitCode::Success);
  EXPECT_FALSE(Untouched());
}

TEST_F(UpdateSafetyTest, WithoutATerminalItNeedsYes) {
  EXPECT_EQ(Run({"update", "--backup", BackupFile()}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "add --yes")) << Err();
  EXPECT_TRUE(Untouched());
}

TEST_F(UpdateSafetyTest, ABackupThatCannotBeWrittenStopsTheUpdate) {
  EXPECT_EQ(Run({"update", "--yes", "--backup", (folder_ / "no/such/folder/x.bin").string()}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "nothing was written"));
  EXPECT_TRUE(Untouched());
}

TEST_F(UpdateSafetyTest, ABackupNameThatIsTakenIsLeftAsItIs) {
  // The backup is a new file, also when the name was free when the program
  // started (a name taken meanwhile): a device node such as /dev/null, a
  // pipe, a folder, a file or a link stay what they are.
  const auto pipe = folder_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto taken = folder_ / "taken.bin";
  test::WriteFile(taken, Bytes{1, 2, 3});
  std::filesystem::create_symlink(taken, folder_ / "link.bin");
  for (const std::filesystem::path& target : {pipe, folder_.Path(), taken, folder_ / "link.bin"}) {
    const auto type = std::filesystem::symlink_status(target).type();
    EXPECT_EQ(Run({"update", "--yes", "--backup", target.string()}).code, ExitCode::Failure) << target;
    EXPECT_TRUE(Contains(Err(), target.string() + " exists; choose another name; nothing was written.")) << Err();
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(std::filesystem::symlink_status(target).type(), type);
  }
  EXPECT_EQ(test::ReadFile(taken), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace qfw::cli
