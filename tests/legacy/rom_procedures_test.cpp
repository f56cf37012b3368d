// The parallel-ROM procedures against the emulated QR40612: the unlock
// sequences of each ROM type, the internal-ROM switch and its "A1 Chip"
// exception, a ROM that stays busy, and the backup file.

#include "legacy/rom_procedures.h"

#include <gtest/gtest.h>

#include "emulator/preset_contents.h"
#include "tests/legacy/legacy_fixture.h"
#include "tests/support/tiny_tmpfs.h"

namespace qfw::test {
namespace {

// Runs RomUpdate, RomBackup and WaitRomReady against emulated bridges built from one preset ROM,
// then checks the status texts, the vendor commands each bridge logged, the ROM left behind and
// any backup file. RomProcedureTest adds bridges with a chosen ROM type and A1-chip flag at their
// own device paths, so a loop can give each case a fresh bridge and a fresh command log. Faults
// are injected per command prefix, on the nth or the first few matches, or by a ROM that stays
// busy; a fake clock and pump counter show how long polling took and whether window events ran.
// choices_ lives in the fixture and keeps its values between calls, so loops reassign it or pass a
// new PanelChoices.
constexpr const char* kRomPreset = "QR40612";  // type-0 ROM holding an older firmware, not an A1 chip

class RomProcedureTest : public LegacyProcedureTest {
 protected:
  // Adds a bridge from kRomPreset whose ROM is given this type and A1 flag; cases in one test pass
  // distinct paths so their bridges and logs stay apart.
  emu::EmulatedBridge& AddRom(int type, bool a1Chip = false, const std::string& path = "/dev/sg1") {
    return Add(
        kRomPreset,
        [&](emu::DeviceConfig& c) {
          c.rom->type = type;
          c.rom->a1Chip = a1Chip;
        },
        path);
  }
  // Copies the emulated ROM out as a ByteVector so EXPECT_EQ can compare it with an image or with
  // OlderRom.
  static ByteVector Rom(const emu::EmulatedBridge& bridge) {
    const auto contents = bridge.Rom()->Contents();
    return ByteVector(contents.begin(), contents.end());
  }
  // The preset ROM contents, built once; a test that expects the ROM untouched compares against
  // it.
  static const ByteVector& OlderRom() {
    static const ByteVector older = emu::OlderFirmware(kRomSize);
    return older;
  }
};

// ---- Unlock sequences -----------------------------------------------------------

struct UnlockCase {
  // The ROM type given both to the emulated chip and to choices_.romType.
  int type;
  const char* eraseSequence;  // the data phase of FF 04 04
  const char* programCdb;     // FF 04 02 and its unlock sequence
};
// Gives gtest a short printable name for each parameter in failure output.
std::ostream& operator<<(std::ostream& out, const UnlockCase& c) { return out << "type " << c.type; }


class RomUnlockTest : public RomProcedureTest, public testing::WithParamInterface<UnlockCase> {};

TEST_P(RomUnlockTest, UpdateSendsTheTypesSequencesAndProgramsTheImage) {
  const UnlockCase& c = GetParam();
  const ByteVector image = ImagePattern(kRomSize, 21);
  AddImage(kDefaultImageName, image);
  auto& bridge = AddRom(c.type);
  // The chosen type must match the chip's type; TheWrongTypeOrNoTypeLeavesTheRomAsItWas shows what
  // happens when it does not.
  choices_.romType = c.type;

  RomUpdate(MakeContext(), choices_, kPath);
  EXPECT_EQ(status_.Last(), "Programming & Compare Success!!");
  EXPECT_EQ(Rom(bridge), image);
  // Sent returns the logged exchanges whose CDB begins with the prefix; a single load must carry
  // the type's erase sequence as its data phase.
  const auto loads = Sent(bridge, "ff 04 04");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].dataOut, Bytes(c.eraseSequence));
  const auto programs = Sent(bridge, "ff 04 02");
  ASSERT_EQ(programs.size(), 1u);
  // The unlock sequence travels in the CDB of the program command itself, not in its data.
  EXPECT_EQ(ByteVector(programs[0].cdb.begin(), programs[0].cdb.end()), Bytes(c.programCdb));
  // The whole image goes in one program transfer of kRomSize bytes.
  EXPECT_EQ(programs[0].dataLength, kRomSize);
  // A chip that is not an A1 chip is switched to internal ROM once per update.
  EXPECT_EQ(bridge.InternalRomSwitchCount(), 1);
  EXPECT_EQ(status_.texts, (std::vector<std::string>{"Erase command ok!!", "Programming Success!!",
                                                     "Programming & Compare Success!!"}));
}

// Types 0 and 2 are given the same bytes here; type 1 has its own.
INSTANTIATE_TEST_SUITE_P(
    Types, RomUnlockTest,
    testing::Values(UnlockCase{0, "55 55 aa 2a 55 55 55 55 aa 2a 55 55 aa 55 80 aa 55 10",
                               "ff 04 02 55 55 aa 2a 55 55 aa 55 a0"},
                    UnlockCase{1, "55 05 aa 02 55 05 55 05 aa 02 55 05 aa 55 80 aa 55 10",
                               "ff 04 02 55 05 aa 02 55 05 aa 55 a0"},
                    UnlockCase{2, "55 55 aa 2a 55 55 55 55 aa 2a 55 55 aa 55 80 aa 55 10",
                               "ff 04 02 55 55 aa 2a 55 55 aa 55 a0"}));

TEST_F(RomProcedureTest, TheWrongTypeOrNoTypeLeavesTheRomAsItWas) {
  AddImage(kDefaultImageName, ImagePattern(kRomSize, 21));
  // A PMC ROM unlocks at 0x0555/0x02AA; the other types' sequences, and
  // the all-zero ones of an index outside the list, do nothing to it.
  for (const int chosen : {0, 2, -1, 3}) {
    // Each chosen index gets its own path, /dev/sg10, /dev/sg12, /dev/sg9 and /dev/sg13, and so
    // its own bridge.
    SCOPED_TRACE(chosen);
    const std::string path = "/dev/sg" + std::to_string(chosen + 10);
    auto& bridge = AddRom(1, false, path);
    choices_.romType = chosen;
    RomUpdate(MakeContext(), choices_, path);
    // The erase check fails, so the program command is never sent and the older firmware stays.
    EXPECT_EQ(status_.Last(), "Not Erase correctly!");
    EXPECT_EQ(Rom(bridge), OlderRom());
    EXPECT_EQ(Count(bridge, "ff 04 02"), 0u);
  }
}

// The erase check reads the whole ROM, but the program and verify cover only the image's 40,000
// bytes; the rest keeps the 0xFF the erase left.
TEST_F(RomProcedureTest, AShortImageIsProgrammedAndComparedOverItsOwnLength) {
  const ByteVector image = ImagePattern(40000, 8);
  AddImage(kDefaultImageName, image);
  auto& bridge = AddRom(0);
  RomUpdate(MakeContext(), choices_, kPath);
  EXPECT_EQ(status_.Last(), "Programming & Compare Success!!");
  EXPECT_EQ(Slice(Rom(bridge), 0, 40000), image);
  EXPECT_TRUE(AllAre(Slice(Rom(bridge), 40000, kRomSize - 40000), 0xFF));
  const auto reads = Sent(bridge, "ff 04 03");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].dataLength, kRomSize) << "the erase check";
  EXPECT_EQ(reads[1].dataLength, 40000u) << "the verify";
}

// ---- The image ------------------------------------------------------------------

TEST_F(RomProcedureTest, AMissingEmptyOrOversizedImageSendsNothing) {
  // size is empty when no image is stored; 0 stores an empty image; kRomSize + 1 is one byte too
  // many.
  struct Case {
    const char* what;
    std::optional<std::size_t> size;
    const char* status;
  };
  // "missing" runs first, before any image has been added to the store.
  for (const Case& c : {Case{"missing", std::nullopt, "Programming Fail!!"}, Case{"empty", 0, "Programming Fail!!"},
                        Case{"oversized", kRomSize + 1, "Default Fw file too large!!"}}) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string("/dev/") + c.what;
    if (c.size) AddImage(kDefaultImageName, ImagePattern(*c.size, 1));
    auto& bridge = AddRom(0, false, path);
    // Cleared so the comparison below sees this case's texts alone.
    status_.texts.clear();
    RomUpdate(MakeContext(), choices_, path);
    EXPECT_EQ(status_.texts, std::vector<std::string>{c.status});
    // Each refusal comes before any command reaches the device.
    EXPECT_TRUE(bridge.Log().empty());
  }
}

// Two bridges, so the backup reads a ROM the erase-only run did not touch; no image is stored in
// this test.
TEST_F(RomProcedureTest, EraseOnlyAndBackupNeedNoImage) {
  const ScratchDirectory scratch;
  auto& eraser = AddRom(0, false, "/dev/sg1");
  auto& keeper = AddRom(0, false, "/dev/sg2");
  choices_.eraseOnly = true;
  RomUpdate(MakeContext(), choices_, "/dev/sg1");
  EXPECT_EQ(status_.Last(), "Erase All success!!");
  EXPECT_TRUE(AllAre(Rom(eraser), 0xFF));

  choices_.eraseOnly = false;
  choices_.backupOnly = true;
  // backupOnly needs a file name; the erase-only run above wrote none.
  choices_.backupFileName = scratch.File("rom.bak");
  RomUpdate(MakeContext(), choices_, "/dev/sg2");
  EXPECT_EQ(status_.Last(), "Read flash and backup success!");
  EXPECT_EQ(FileBytes(choices_.backupFileName), Rom(keeper));
}

// ---- The internal-ROM switch ----------------------------------------------------

struct SwitchCase {
  // The two flags pick the mode: neither is an update, one or the other is erase-only or backup.
  const char* what;
  bool eraseOnly;
  bool backupOnly;
};
// Shared by the switch tests so each one runs the same three modes.
const SwitchCase kModes[] = {{"update", false, false}, {"erase-only", true, false}, {"backup", false, true}};

TEST_F(RomProcedureTest, A1ChipLeavesTheSwitchOutInEveryMode) {
  const ScratchDirectory scratch;
  AddImage(kDefaultImageName, ImagePattern(kRomSize, 5));
  for (const SwitchCase& mode : kModes) {
    SCOPED_TRACE(mode.what);
    const std::string path = std::string("/dev/") + mode.what;
    auto& bridge = AddRom(0, true, path);
    // Designated initializers reset every other choice to its default; the backup name is set
    // after so the two modes that ignore it still have one.
    choices_ = {.eraseOnly = mode.eraseOnly, .backupOnly = mode.backupOnly, .a1Chip = true};
    choices_.backupFileName = scratch.File("a1.bak");
    RomUpdate(MakeContext(), choices_, path);
    // With an A1 chip and a1Chip chosen, no switch command is sent in any mode and the bridge
    // counts no switch.
    EXPECT_EQ(Count(bridge, "ff 04 05"), 0u);
    EXPECT_EQ(bridge.InternalRomSwitchCount(), 0);
    if (mode.backupOnly) {
      // Backup reads the ROM unchanged, so the file holds the older firmware.
      EXPECT_EQ(FileBytes(choices_.backupFileName), OlderRom());
    } else {
      // Update and erase-only both change the ROM, so neither leaves the older firmware.
      EXPECT_NE(Rom(bridge), OlderRom()) << "an A1 chip writes its ROM without the switch";
    }
  }
}

// a1Chip chosen for a chip that is not one ends at the erase check, and the ROM keeps the older
// firmware.
TEST_F(RomProcedureTest, A1ChipCheckedForAnotherChipLeavesItsRomUnwritten) {
  AddImage(kDefaultImageName, ImagePattern(kRomSize, 5));
  auto& bridge = AddRom(0, false);
  choices_.a1Chip = true;
  RomUpdate(MakeContext(), choices_, kPath);
  EXPECT_EQ(status_.Last(), "Not Erase correctly!");
  EXPECT_EQ(Rom(bridge), OlderRom());
}

TEST_F(RomProcedureTest, ARefusedSwitchStopsEveryMode) {
  AddImage(kDefaultImageName, ImagePattern(kRomSize, 5));
  for (const SwitchCase& mode : kModes) {
    SCOPED_TRACE(mode.what);
    const std::string path = std::string("/dev/") + mode.what;
    auto& bridge = AddRom(0, false, path);
    // Fails every switch command, whatever the mode.
    bridge.FailCommands({.prefix = Bytes("ff 04 05")});
    status_.texts.clear();
    // The relative backup name is never written because the refused switch ends the backup before
    // any read.
    choices_ = {.eraseOnly = mode.eraseOnly, .backupOnly = mode.backupOnly, .backupFileName = "unused.bak"};
    RomUpdate(MakeContext(), choices_, path);
    EXPECT_EQ(status_.texts, std::vector<std::string>{"Can't switch to internal ROM"});
    // The refused switch is the only exchange logged, and no message box appears even in backup
    // mode.
    EXPECT_EQ(bridge.Log().size(), 1u) << "the switch alone";
    EXPECT_TRUE(fake_.messages.shown.empty());
  }
}

// ---- Erase-only -------------------------------------------------------------------

TEST_F(RomProcedureTest, EraseOnlyIsChosenByItsBoxAloneAndIgnoresTheFirmwareSize) {
  auto& bridge = AddRom(2);
  // rdVersion is false and firmwareSize is 32 KiB, yet the erase-only box alone picks erase-only
  // and the whole ROM ends up 0xFF.
  choices_ = {.settings = {.firmwareSize = 32768}, .eraseOnly = true, .rdVersion = false, .romType = 2};
  RomUpdate(MakeContext(), choices_, kPath);
  EXPECT_EQ(status_.texts,
            (std::vector<std::string>{"Start Erase only!", "Erase command ok!!", "Erase All success!!"}));
  EXPECT_TRUE(AllAre(Rom(bridge), 0xFF));
  // Erase-only never programs.
  EXPECT_EQ(Count(bridge, "ff 04 02"), 0u);
}

TEST_F(RomProcedureTest, EraseOnlyFailures) {
  struct Case {
    const char* what;
    const char* failing;
    const char* status;
  };
  // A failed execute leaves "Start Erase only!" as the last text: nothing further is reported.
  for (const Case& c : {Case{"load", "ff 04 04", "Error pre-erase command!!"},
                        Case{"execute", "ff 04 01", "Start Erase only!"},
                        Case{"read", "ff 04 03", "Read Back after Erase fail!!"}}) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string("/dev/") + c.what;
    auto& bridge = AddRom(0, false, path);
    bridge.FailCommands({.prefix = Bytes(c.failing)});
    // A fresh PanelChoices per case, so nothing carries over from choices_.
    RomUpdate(MakeContext(), PanelChoices{.eraseOnly = true}, path);
    EXPECT_EQ(status_.Last(), c.status);
    EXPECT_FALSE(status_.Saw("Erase All success!!"));
  }
}

// ---- A ROM that stays busy ------------------------------------------------------------

TEST_F(RomProcedureTest, WaitRomReadyGivesUpAfterFiftyThousandBusyPolls) {
  auto& bridge = AddRom(0);
  bridge.SetRomStayBusy(true);
  const auto start = fake_.clock.Now();
  // With the ROM stuck busy, WaitRomReady gives up and returns false.
  EXPECT_FALSE(WaitRomReady(transport_, kPath));
  EXPECT_EQ(Count(bridge, "ff 04 00"), 50000u);
  // 50,000 polls at 1 ms each on the fake clock come to 50 s.
  EXPECT_EQ(fake_.clock.Now() - start, std::chrono::milliseconds(50000)) << "each poll takes the bridge 1 ms";
  EXPECT_EQ(fake_.clock.SleepCount(), 50000) << "the host itself never sleeps between polls";
}

TEST_F(RomProcedureTest, WaitRomReadyCountsAFailedExchangeAsBusy) {
  auto& bridge = AddRom(0);
  // The first three polls fail and count as busy; the fourth succeeds.
  bridge.FailCommands({.prefix = Bytes("ff 04 00"), .count = 3});
  EXPECT_TRUE(WaitRomReady(transport_, kPath));
  // Three failed polls plus the one that succeeded.
  EXPECT_EQ(Count(bridge, "ff 04 00"), 4u);
}

TEST_F(RomProcedureTest, AStuckBusyRomEndsEraseOnlyButNotTheUpdate) {
  AddImage(kDefaultImageName, ImagePattern(kRomSize, 6));
  auto& eraser = AddRom(0, false, "/dev/sg1");
  eraser.SetRomStayBusy(true);
  // Erase-only stops after its wait fails: no read-back is sent.
  RomUpdate(MakeContext(), PanelChoices{.eraseOnly = true}, "/dev/sg1");
  EXPECT_EQ(status_.Last(), "Erase command ok,status fail!!");
  EXPECT_EQ(Count(eraser, "ff 04 03"), 0u);

  auto& updated = AddRom(0, false, "/dev/sg2");
  updated.SetRomStayBusy(true);
  status_.texts.clear();
  // The update does not stop at the failed wait: it programs and verifies, and the verify finds
  // the ROM unchanged.
  RomUpdate(MakeContext(), PanelChoices{}, "/dev/sg2");
  EXPECT_EQ(status_.texts, (std::vector<std::string>{"Erase command ok,status fail!!", "Programming Success!!",
                                                     "Compare Fail!!"}));
  EXPECT_EQ(Count(updated, "ff 04 02"), 1u);
  // Three waits, each running to the 50,000-poll bound: 3 × 50,000 = 150,000.
  EXPECT_EQ(Count(updated, "ff 04 00"), 150000u) << "three waits, each to its bound";
}

TEST_F(RomProcedureTest, UpdateFailuresAfterTheErase) {
  AddImage(kDefaultImageName, ImagePattern(kRomSize, 6));
  struct Case {
    const char* what;
    const char* failing;
    // Which matching command fails; the verify read is the second ff 04 03, the first being the
    // erase check.
    int nth;
    const char* status;
  };
  for (const Case& c : {Case{"load", "ff 04 04", 1, "Error pre-erase command!!"},
                        Case{"program", "ff 04 02", 1, "Programming Fail!!"},
                        Case{"verify-read", "ff 04 03", 2, "Read Fail!!"}}) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string("/dev/") + c.what;
    auto& bridge = AddRom(0, false, path);
    bridge.FailCommands({.prefix = Bytes(c.failing), .nth = c.nth});
    RomUpdate(MakeContext(), PanelChoices{}, path);
    EXPECT_EQ(status_.Last(), c.status);
  }
}

TEST_F(RomProcedureTest, AFailedExecuteOrEraseReadStillProgramsAndVerifies) {
  const ByteVector image = ImagePattern(kRomSize, 6);
  AddImage(kDefaultImageName, image);
  for (const char* failing : {"ff 04 01", "ff 04 03"}) {
    SCOPED_TRACE(failing);
    // failing[7] is the prefix's last digit, so the paths are /dev/sg-1 and /dev/sg-3.
    const std::string path = std::string("/dev/sg-") + failing[7];
    auto& bridge = AddRom(0, false, path);
    bridge.FailCommands({.prefix = Bytes(failing)});
    RomUpdate(MakeContext(), PanelChoices{}, path);
    // Without the erase the program only clears bits of the older firmware.
    const bool erased = std::string(failing) == "ff 04 03";
    // Only the failed execute leaves the older firmware in place and ends with "Compare Fail!!";
    // the failed read still ends in success.
    EXPECT_EQ(status_.Last(), erased ? "Programming & Compare Success!!" : "Compare Fail!!");
    EXPECT_EQ(Count(bridge, "ff 04 02"), 1u);
  }
}

// ---- Backup ------------------------------------------------------------------------

TEST_F(RomProcedureTest, BackupIsTheWholeRomUnderTheDefaultName) {
  const ScratchDirectory scratch;
  // Moves the working directory into the scratch folder so the default backup file lands there.
  const CurrentDirectory inScratch(scratch.Path());
  auto& bridge = AddRom(0);
  // No backup name is given, and the 1 MiB firmware size does not change the backup's length.
  choices_ = {.settings = {.firmwareSize = 1048576}, .backupOnly = true};
  RomUpdate(MakeContext(), choices_, kPath);
  ASSERT_EQ(fake_.messages.shown.size(), 1u);
  // The message names the default file in its own spelling, while the file actually written is
  // oldflash.bak.
  EXPECT_EQ(fake_.messages.shown[0].text, "Default backup firmware as OldFalsh.bak!");
  const ByteVector file = FileBytes(scratch.File("oldflash.bak"));
  // The backup is the whole ROM, kRomSize bytes.
  EXPECT_EQ(file.size(), kRomSize);
  EXPECT_EQ(file, Rom(bridge));
  EXPECT_EQ(status_.texts, (std::vector<std::string>{"Backup ...", "Read flash and backup success!"}));
}

TEST_F(RomProcedureTest, BackupFailures) {
  const ScratchDirectory scratch;
  struct Case {
    const char* what;
    std::string fileName;
    bool readFails;
    const char* status;
  };
  // A failed ROM read, and a name in a folder that does not exist.
  std::vector<Case> cases{{"read", scratch.File("r.bak"), true, "Read ROM fail!!"},
                          {"open", scratch.File("missing/r.bak"), false, "Read ROM Suceess, but save to file fail!!"}};
  // /dev/full takes an open but fails writes; the case is added only where it exists.
  if (std::filesystem::exists("/dev/full")) {
    cases.push_back({"node", "/dev/full", false, "Read ROM Suceess, but save to file fail!!"});
  }
  // A full disk keeps the earlier backup of the name.
  const TinyTmpfs disk;
  // The full-disk case runs only where a small tmpfs can be mounted; the earlier backup is written
  // before the disk is filled.
  if (disk.Mounted()) {
    std::ofstream(disk.File("r.bak")) << "earlier";
    disk.Fill();
    cases.push_back({"full", disk.File("r.bak"), false, "Read ROM Suceess, but save to file fail!!"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string("/dev/") + c.what;
    auto& bridge = AddRom(0, false, path);
    if (c.readFails) bridge.FailCommands({.prefix = Bytes("ff 04 03")});
    // RomBackup is called directly, with a fresh PanelChoices per case.
    RomBackup(MakeContext(), PanelChoices{.backupFileName = c.fileName}, path);
    EXPECT_EQ(status_.Last(), c.status);
    // No case reports success, even when the read itself worked.
    EXPECT_FALSE(status_.Saw("Read flash and backup success!"));
  }
  if (disk.Mounted()) {
    // The full disk left the earlier file's bytes as they were.
    EXPECT_EQ(FileBytes(disk.File("r.bak")), Bytes("65 61 72 6c 69 65 72"));  // "earlier"
  }
  // A device that completes the read without data (a plain disk) gives
  // nothing to save.
  Add("usb-stick", {}, "/dev/stick");
  RomBackup(MakeContext(), PanelChoices{.backupFileName = scratch.File("stick.bak")}, "/dev/stick");
  EXPECT_EQ(status_.Last(), "Read ROM fail!!");
  // Nothing was read, so no file is created.
  EXPECT_FALSE(std::filesystem::exists(scratch.File("stick.bak")));
}

TEST_F(RomProcedureTest, StatusTextsDoNotLetWindowEventsRun) {
  AddImage(kDefaultImageName, ImagePattern(kRomSize, 6));
  AddRom(0);
  RomUpdate(MakeContext(), choices_, kPath);
  ASSERT_EQ(status_.Last(), "Programming & Compare Success!!");
  // The whole update runs without letting window events run once.
  EXPECT_EQ(fake_.pump.count, 0);
}

}  // namespace
}  // namespace qfw::test
