// One program per bridge, and a record of every update under way: the jobs
// wait for a bridge another program holds and then refuse, naming it; an
// update keeps a record until it ends; a record left behind is reported and
// its backup is the one a failed update asks to restore.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/update_record.h"
#include "emulator/hex_text.h"
#include "flash/image_layout.h"
#include "tests/app/cli/cli_rig.h"

namespace qfw::cli {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

constexpr const char* kPath = "/dev/sg1";
// The lock key for the bridge at kPath; RecordFile builds the record's name from it, and the
// second bridge's key follows the same form ("usb-emulated-sg2").
constexpr const char* kKey = "usb-emulated-sg1";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class BridgeSafetyTest : public test::CliRig {
 protected:
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  // Dereferences stateDirectory_, so the rig must have a state directory for any test that looks
  // for the record file.
  std::filesystem::path RecordFile() const { return *stateDirectory_ / (std::string("unfinished-update-") + kKey + ".json"); }

  // A second program on the same machine: its own locks, terminal and stack.
  struct OtherProgram {
    // Shares the rig's lock table, gate, discovery, clock, debug and resources, so it contends for
    // the same bridges in the same virtual time, but takes its locks under its own name and has
    // its own console and stack.
    explicit OtherProgram(BridgeSafetyTest& rig)
        : locks(rig.lockTable_, "qfwupdate-cli (pid 2)"),
          locking(rig.gate_, rig.discovery_, locks, rig.clock_, 30s, LockWaitNotice(console)),
          stack(rig.clock_, locking, console, rig.debug_, rig.resources_),
          rig_(rig) {}
    JobReport Run(const std::vector<std::string>& args) {
      options = ParseCliOptions(args);
      CliEnvironment env{.options = options,
                         .context = stack.GetContext(),
                         .discovery = rig_.discovery_,
                         .console = console,
                         .stages = stack.Stages(),
                         .interruptions = none,
                         .locking = locking,
                         .blockDevices = rig_.blockDevices_,
                         .stateDirectory = rig_.stateDirectory_};
      // The job writes to this program's out and err, not the rig's, while using the rig's
      // discovery, block devices and state directory.
      return RunJob(env);
    }
    qfw::test::MemoryLocks locks;
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    // Declared before locking and stack because both are built from it; members are built in
    // declaration order, so moving it below them would hand them an unbuilt console.
    Console console{out, err, in, false, false};
    LockingPassThrough locking;
    CliStack stack;
    NoInterruptions none;
    CliOptions options;

   private:
    BridgeSafetyTest& rig_;
  };

  // Runs action right after the bridge's nth command.
  void AfterCommand(int n, std::function<void()> action) {
    // The emulated bridge raises signal 1 after its nth command and the bus's raiser turns the
    // signal into a call of action, so the action runs inside the running job, after that command.
    Bridge(kPath).RaiseSignalAfter({.afterCommands = n, .signal = 1});
    bus_.SetSignalRaiser([action = std::move(action)](int) { action(); });
  }
};

TEST_F(BridgeSafetyTest, ABridgeAnotherProgramHoldsIsWaitedForThenRefused) {
  AddBridge(kPath, "QRS642", test::OlderFlash13());
  // A lease taken under another program's name, as if a second program held the bridge.
  qfw::test::MemoryLocks window(lockTable_, "qfwupdate (pid 77)");
  const LockAttempt held = window.TryLock(kKey);
  ASSERT_TRUE(held.lease);

  struct Case {
    std::vector<std::string> args;
    ExitCode code;
  };
  const std::vector<Case> cases{
      {{"update", "--yes", "--backup", File("former.bin")}, ExitCode::Failure},
      {{"update", "--yes", "-d", kPath, "--backup", File("former.bin")}, ExitCode::Failure},
      {{"backup", "-d", kPath, "-o", File("saved.bin")}, ExitCode::Failure},
      {{"restore", "--yes", "-d", kPath, File("image.bin")}, ExitCode::Failure},
      {{"info", "-d", kPath}, ExitCode::Failure},
  };
  test::WriteFile(File("image.bin"), test::OlderFlash13());
  // Every job that would open the bridge, info included, waits the full 30 s of virtual time,
  // prints a notice at 0 s and at 5 s, then refuses with exit status 1 and the holder's name.
  for (const Case& c : cases) {
    const auto start = clock_.Now();
    EXPECT_EQ(Run(c.args).code, c.code) << c.args[0];
    EXPECT_GE(clock_.Now() - start, 30s) << c.args[0];
    EXPECT_TRUE(Contains(Err(), "waiting for /dev/sg1, in use by qfwupdate (pid 77)... (0 s)\n")) << Err();
    EXPECT_TRUE(Contains(Err(), "waiting for /dev/sg1, in use by qfwupdate (pid 77)... (5 s)\n")) << Err();
    EXPECT_TRUE(Contains(Err(), "/dev/sg1 is in use by qfwupdate (pid 77); nothing was sent to it.")) << Err();
  }
  // Across all five jobs nothing reached the bridge, and neither the update's backup nor the
  // backup job left a file.
  EXPECT_TRUE(Bridge(kPath).Log().empty());
  EXPECT_FALSE(std::filesystem::exists(File("former.bin")));
  EXPECT_FALSE(std::filesystem::exists(File("saved.bin")));

  // list neither waits nor fails on a held bridge: it exits 0 and reports the bridge as in-use,
  // naming the holder.
  EXPECT_EQ(Run({"list", "--json"}).code, ExitCode::Success);
  const auto list = nlohmann::json::parse(Out()).at("devices");
  EXPECT_EQ(list.at(0).at("state"), "in-use");
  EXPECT_EQ(list.at(0).at("openDetail"), "/dev/sg1 is in use by qfwupdate (pid 77)");
}

// The second program's backup runs while the first's update is past its 48th command; it must be
// refused with the first's name and write no file, and the first update must still finish with the
// new image.
TEST_F(BridgeSafetyTest, ASecondProgramArrivingInTheMiddleOfAnUpdateGetsNothingThrough) {
  AddBridge(kPath, "QRS642", test::OlderFlash13());
  OtherProgram other(*this);
  JobReport second;
  int logged = 0;
  AfterCommand(48, [&] {
    logged = static_cast<int>(Bridge(kPath).Log().size());
    second = other.Run({"backup", "-d", kPath, "-o", File("torn.bin")});
  });
  const JobReport first = Run({"update", "--yes", "--backup", File("former.bin")});

  EXPECT_EQ(second.code, ExitCode::Failure);
  EXPECT_TRUE(Contains(other.err.str(), "/dev/sg1 is in use by qfwupdate-cli (pid 1)")) << other.err.str();
  EXPECT_FALSE(std::filesystem::exists(File("torn.bin")));
  EXPECT_EQ(first.code, ExitCode::Success) << Err();
  EXPECT_EQ(test::ReadFile(File("former.bin")), test::OlderFlash13());
  const Bytes flash = FlashOf(kPath);
  const Bytes image = test::EmbeddedImage13();
  // Only the first kAlreadyUpdatedCompare13 bytes of the flash are compared with the image.
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + kAlreadyUpdatedCompare13, flash.begin()));
  // Exactly 48 logged commands when the action ran shows it fired in the middle of the update, as
  // asked.
  ASSERT_EQ(logged, 48);
  // An empty lock table after both jobs: neither program left a lease behind, refused or not.
  EXPECT_TRUE(lockTable_.holders_.empty());  // both programs let go
}

TEST_F(BridgeSafetyTest, OnlyTheChosenBridgeStaysLockedWhileItIsUpdated) {
  AddBridge(kPath, "QRS642", test::OlderFlash13());
  AddBridge("/dev/sg2", "QRS642", test::OlderFlash13());
  std::map<std::string, std::string> holdersMidway;
  AfterCommand(60, [&] { holdersMidway = lockTable_.holders_; });
  ASSERT_EQ(Run({"update", "--yes", "-d", kPath, "--backup", File("former.bin")}).code, ExitCode::Success) << Err();
  // With two bridges present, only kPath's key is held midway, by the rig's program; the bridge
  // not chosen stays free.
  EXPECT_EQ(holdersMidway, (std::map<std::string, std::string>{{kKey, "qfwupdate-cli (pid 1)"}}));
}

// Another program holds /dev/sg2; the update of /dev/sg1 prints no wait notice and sends /dev/sg2
// nothing.
TEST_F(BridgeSafetyTest, AnUpdateOfOneBridgeNeitherWaitsForNorTouchesAnother) {
  AddBridge(kPath, "QRS642", test::OlderFlash13());
  emu::EmulatedBridge& other = AddBridge("/dev/sg2", "QRS642", test::OlderFlash13());
  qfw::test::MemoryLocks fleet(lockTable_, "qfwupdate-cli (pid 3)");
  const LockAttempt theirs = fleet.TryLock("usb-emulated-sg2");
  ASSERT_EQ(Run({"update", "--yes", "-d", kPath, "--backup", File("former.bin")}).code, ExitCode::Success) << Err();
  EXPECT_FALSE(Contains(Err(), "waiting for")) << Err();
  EXPECT_TRUE(other.Log().empty());
}

TEST_F(BridgeSafetyTest, AnUpdateKeepsItsRecordUntilItEnds) {
  AddBridge(kPath, "QRS642", test::OlderFlash13());
  std::optional<UpdateRecord> midway;
  // Looked up by the emulated bridge's port with an empty serial, the identity this bridge has,
  // while the update is past its 60th command.
  AfterCommand(60, [&] { midway = UpdateRecords(*stateDirectory_).Find(BridgeIdentity{"emulated-sg1", ""}, kPath); });
  ASSERT_EQ(Run({"update", "--yes", "--backup", File("former.bin")}).code, ExitCode::Success) << Err();
  ASSERT_TRUE(midway);
  EXPECT_EQ(midway->bridge.port, "emulated-sg1");
  EXPECT_EQ(midway->chip, "QRS642 Series");
  EXPECT_EQ(midway->firmware, "Ver 67.01.00");
  EXPECT_EQ(midway->backup, File("former.bin"));
  // The record names the real process id, unlike the names the test's hand-made lock holders use.
  EXPECT_EQ(midway->program, "qfwupdate-cli (pid " + std::to_string(::getpid()) + ")");
  EXPECT_TRUE(midway->started.ends_with("Z")) << midway->started;
  // Taken after the job: a successful update deletes the record it kept while running.
  EXPECT_FALSE(std::filesystem::exists(RecordFile()));
}

TEST_F(BridgeSafetyTest, ARecordLeftBehindIsReportedAndItsBackupIsTheOneToRestore) {
  emu::EmulatedBridge& bridge = AddBridge(kPath, "QRS642", test::OlderFlash13());
  const std::string old = File("old.bin");
  test::WriteFile(old, test::OlderFlash13());
  // A record written by hand, as an interrupted update would leave it, naming old.bin as the
  // former flash.
  UpdateRecords(*stateDirectory_)
      .Write({.bridge = {"emulated-sg1", ""},
              .chip = "QRS642 Series",
              .firmware = "Ver 67.01.00",
              .backup = old,
              .started = "2026-12-01 10:00:00 UTC",
              .program = "qfwupdate-cli (pid 9)"},
             kPath);
  const std::string text =
      "The last update of this bridge was interrupted at 2026-12-01 10:00:00 UTC; run the update again (the former "
      "flash is in " + old + ")";

  // The same warning text reaches plain list, list --json (state "interrupted" with the record's
  // backup) and info.
  ASSERT_EQ(Run({"list"}).code, ExitCode::Success);
  EXPECT_TRUE(Contains(Out(), "  warning:  " + text + ".\n")) << Out();
  ASSERT_EQ(Run({"list", "--json"}).code, ExitCode::Success);
  const auto device = nlohmann::json::parse(Out()).at("devices").at(0);
  EXPECT_EQ(device.at("unfinishedUpdate").at("backup"), old);
  EXPECT_EQ(device.at("state"), "interrupted");
  ASSERT_EQ(Run({"info", "-d", kPath}).code, ExitCode::Success);
  EXPECT_TRUE(Contains(Out(), text)) << Out();

  // The update again, and it fails: the half-written flash is not what to put back.
  bridge.FailCommands({emu::ParseHexBytes("df 00").value(), 1, 2});
  bridge.FailCommands({emu::ParseHexBytes("df 01").value(), 2, 1});
  ASSERT_EQ(Run({"update", "--yes", "--backup", File("former.bin")}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), "/dev/sg1: " + text + ".\n")) << Err();
  // The restore advice names old.bin from the record, not former.bin just taken, because the flash
  // read for that backup was already half-written.
  EXPECT_TRUE(Contains(Err(), "The former flash is saved in " + old + ". To put it back:\n" +
                              "  qfwupdate-cli restore --device /dev/sg1 " + old + "\n"))
      << Err();
  // Even a failed job deletes the record it replaced.
  EXPECT_FALSE(std::filesystem::exists(RecordFile()));  // the job ended: its record went with it

  // A record for another bridge on that port (another serial) is not this one's.
  UpdateRecords(*stateDirectory_).Write({.bridge = {"emulated-sg1", "OTHER"}, .started = "x"}, kPath);
  ASSERT_EQ(Run({"list"}).code, ExitCode::Success);
  EXPECT_TRUE(Contains(Out(), "warning")) << "no serial on the bridge: the port decides";
}

// A record left by a SIGKILL after the write (in the wait for the bridge's
// return): the flash is whole, and a verify that proves it so clears the
// record instead of letting list warn forever.
TEST_F(BridgeSafetyTest, AVerifyThatFindsTheFlashWholeClearsAStaleRecord) {
  // A successful update first, so the flash is whole; the record written afterwards is stale.
  AddBridge(kPath, "QRS642", test::OlderFlash13());
  ASSERT_EQ(Run({"update", "--yes", "--backup", File("former.bin")}).code, ExitCode::Success) << Err();
  UpdateRecords(*stateDirectory_).Write({.bridge = {"emulated-sg1", ""}, .started = "2026-12-01 10:00:00 UTC"}, kPath);
  ASSERT_EQ(Run({"verify"}).code, ExitCode::Success) << Err();
  // The verify proves the flash matches and clears the record, so list no longer warns.
  EXPECT_TRUE(Contains(Out(), "The record of the interrupted update of /dev/sg1 is cleared")) << Out();
  EXPECT_FALSE(std::filesystem::exists(RecordFile()));
  ASSERT_EQ(Run({"list"}).code, ExitCode::Success);
  EXPECT_FALSE(Contains(Out(), "warning")) << Out();

  // A flash that differs keeps it.
  UpdateRecords(*stateDirectory_).Write({.bridge = {"emulated-sg1", ""}, .started = "2026-12-01 10:00:00 UTC"}, kPath);
  // Loading the older flash makes verify fail, and a failing verify keeps the record.
  Bridge(kPath).Flash().Load(test::OlderFlash13());
  EXPECT_EQ(Run({"verify"}).code, ExitCode::Failure);
  EXPECT_TRUE(std::filesystem::exists(RecordFile()));
}

}  // namespace
}  // namespace qfw::cli
