// The serial-flash procedures of the developer panel against emulated
// older bridges: which procedure the panel's choices select, the erase
// plans by flash part, the default image's paging, and the ways each step
// fails.

#include "legacy/serial_flash_procedures.h"

#include <gtest/gtest.h>

#include <set>

#include "emulator/amic_flash.h"
#include "emulator/preset_contents.h"
#include "legacy/serial_flash_erase.h"
#include "tests/legacy/legacy_fixture.h"
#include "tests/support/tiny_tmpfs.h"

namespace qfw::test {
namespace {

// Runs LegacySerialFlashUpdate, LegacyEraseOnly and LegacyBackupFlash against emulated bridges
// from a PMC preset, or set up with an AMIC part of a given model, then checks the flash commands
// each bridge logged (ff 04 10 reads, ff 04 11 page writes, ff 04 13 chip erase, ff 04 14 sector
// erases), the flash contents, status texts and steps, message boxes, debug lines and backup
// files. Faults come from FailCommands on a prefix or its nth match, a flash that stays busy, or
// BusyAfterWrites, a PassThrough that makes the flash busy partway through. Backups go into
// scratch folders or a small filled tmpfs, so the tests can check that a failed backup leaves an
// earlier file and its folder as they were.
constexpr const char* kPmcPreset = "QR40611";  // PMC part, 32 KiB sector erase, older firmware

// Names of every entry in the folder, used to show that no temporary file was left behind.
std::set<std::string> FolderNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class SerialFlashProcedureTest : public LegacyProcedureTest {
 protected:
  // The 24-bit addresses and data lengths of the FF 04 10 flash reads, in order.
  static std::vector<std::pair<std::uint32_t, std::size_t>> FlashReads(const emu::EmulatedBridge& bridge) {
    // Each read's address is CDB bytes 3 to 5, most significant first; bytes 01 00 00 give
    // 0x10000.
    std::vector<std::pair<std::uint32_t, std::size_t>> reads;
    for (const emu::LogEntry& e : Sent(bridge, "ff 04 10")) {
      reads.emplace_back(static_cast<std::uint32_t>(e.cdb[3] << 16 | e.cdb[4] << 8 | e.cdb[5]), e.dataLength);
    }
    return reads;
  }

  // A 64 KiB flash by default, configured by UseAmicFlash for the model and filled with the older
  // firmware.
  emu::EmulatedBridge& AddAmic(int model, std::uint32_t flashSize = 65536) {
    return Add(kPmcPreset, [&](emu::DeviceConfig& c) {
      emu::UseAmicFlash(c.flash, model);
      c.flash.size = flashSize;
      c.flash.contents = emu::OlderFirmware(flashSize);
    });
  }
  // A PMC part with the older firmware; a distinct path lets one test hold several bridges.
  emu::EmulatedBridge& AddPmc(std::uint32_t flashSize = 65536, const std::string& path = "/dev/sg1") {
    return Add(
        kPmcPreset,
        [&](emu::DeviceConfig& c) {
          c.flash.size = flashSize;
          c.flash.contents = emu::OlderFirmware(flashSize);
        },
        path);
  }
};

// ---- Which procedure runs -------------------------------------------------

struct ChoiceCase {
  const char* what;
  bool rdVersion;
  bool eraseOnly;
  bool backupOnly;
  // Which of the three procedures the choices should run.
  enum { Programs, ErasesOnly, BacksUp } expected;
};
std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) { return out << c.what; }


class PanelChoiceTest : public SerialFlashProcedureTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(PanelChoiceTest, RdVersionGatesEraseOnlyAndBackup) {
  const ChoiceCase& c = GetParam();
  const ScratchDirectory scratch;
  const ByteVector image = ImagePattern(65536, 3);
  AddImage(kDefaultImageName, image);
  auto& bridge = AddPmc();
  // Taken before the run so the backup case can show that nothing changed and the file holds
  // exactly these bytes.
  const ByteVector before = FlashBytes(bridge, 0, 65536);
  // -1 is the value the NotAmic plan uses, giving the two-half erase on this PMC part.
  choices_.amicModel = -1;
  choices_.rdVersion = c.rdVersion;
  choices_.eraseOnly = c.eraseOnly;
  choices_.backupOnly = c.backupOnly;
  choices_.backupFileName = scratch.File("backup.bin");

  // Every one of these paths returns true; the switch below tells them apart.
  EXPECT_TRUE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath)) << status_.Last();
  switch (c.expected) {
    case ChoiceCase::Programs:
      EXPECT_EQ(FlashBytes(bridge, 0, 65536), image);
      EXPECT_EQ(status_.Last(), "Programming Success!!");
      EXPECT_TRUE(fake_.messages.shown.empty());
      break;
    case ChoiceCase::ErasesOnly:
      EXPECT_TRUE(AllAre(FlashBytes(bridge, 0, 65536), 0xFF));
      EXPECT_EQ(Count(bridge, "ff 04 11"), 0u);
      EXPECT_EQ(status_.Last(), "Erase flash all success!");
      ASSERT_EQ(fake_.messages.shown.size(), 1u);
      EXPECT_EQ(fake_.messages.shown[0].text, "Please Turn-Off the Power and Turn-On Again!");
      EXPECT_EQ(fake_.messages.shown[0].caption, "Message");
      break;
    case ChoiceCase::BacksUp:
      EXPECT_EQ(FlashBytes(bridge, 0, 65536), before);
      EXPECT_EQ(FileBytes(choices_.backupFileName), before);
      EXPECT_EQ(status_.Last(), "Read flash and backup success!");
      break;
  }
  // Only a backup creates the backup file.
  if (c.expected != ChoiceCase::BacksUp) {
    EXPECT_FALSE(std::filesystem::exists(choices_.backupFileName));
  }
}

// Erase-only and backup take effect only together with RD Version, and erase-only wins when both
// are chosen.
INSTANTIATE_TEST_SUITE_P(
    Choices, PanelChoiceTest,
    testing::Values(ChoiceCase{"nothing chosen", false, false, false, ChoiceCase::Programs},
                    ChoiceCase{"erase-only without RD Version", false, true, false, ChoiceCase::Programs},
                    ChoiceCase{"backup without RD Version", false, false, true, ChoiceCase::Programs},
                    ChoiceCase{"RD Version alone", true, false, false, ChoiceCase::Programs},
                    ChoiceCase{"RD Version and erase-only", true, true, false, ChoiceCase::ErasesOnly},
                    ChoiceCase{"RD Version and backup", true, false, true, ChoiceCase::BacksUp},
                    ChoiceCase{"erase-only wins over backup", true, true, true, ChoiceCase::ErasesOnly}),
    [](const auto& param_info) {
      // Non-alphanumeric characters become underscores to make a valid test name: "RD Version
      // alone" becomes "RD_Version_alone".
      std::string name = param_info.param.what;
      std::ranges::replace_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

// ---- The default image ------------------------------------------------------

struct ImageCase {
  const char* what;
  // Together with empty: 0 and false is no image, 0 and true an empty one.
  std::size_t imageSize;  // 0: no image in the store
  bool empty;             // an image of 0 bytes in the store
  std::int32_t pageSize;
  const char* status;
  int pumps;  // the load error is set without letting events run
};
std::ostream& operator<<(std::ostream& out, const ImageCase& c) { return out << c.what; }


class RefusedImageTest : public SerialFlashProcedureTest, public testing::WithParamInterface<ImageCase> {};

TEST_P(RefusedImageTest, NothingReachesTheDevice) {
  const ImageCase& c = GetParam();
  // Stores an image only for the too-large cases or the explicitly empty one.
  if (c.imageSize > 0 || c.empty) AddImage(kDefaultImageName, ImagePattern(c.imageSize, 1));
  auto& bridge = AddPmc();
  choices_.amicModel = -1;
  choices_.settings.transferPageSize = c.pageSize;

  EXPECT_FALSE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.texts, std::vector<std::string>{c.status});
  // A load error is set without pumping; the too-large error pumps events once.
  EXPECT_EQ(fake_.pump.count, c.pumps);
  EXPECT_TRUE(bridge.Log().empty());
}

// 256 × 2048 − 100 still needs 256 pages of 2 KiB, and 255 × 16384 + 1 needs 256 pages of 16 KiB;
// both are refused as too large.
INSTANTIATE_TEST_SUITE_P(
    Images, RefusedImageTest,
    testing::Values(ImageCase{"Missing", 0, false, 16384, "Load defaut Fw file Error!!", 0},
                    ImageCase{"Empty", 0, true, 16384, "Load defaut Fw file Error!!", 0},
                    ImageCase{"Pages256Of2K", 256 * 2048 - 100, false, 2048, "Default Fw file too large!!", 1},
                    ImageCase{"Pages256Of16K", 255 * 16384 + 1, false, 16384, "Default Fw file too large!!", 1}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

TEST_F(SerialFlashProcedureTest, TwoHundredFiftyFivePagesAreProgrammedWithAChipErase) {
  // 1 MiB, so the 522,240-byte image fits.
  constexpr std::uint32_t kFlash = 1 << 20;
  const ByteVector image = ImagePattern(255 * 2048, 9);
  AddImage(kDefaultImageName, image);
  auto& bridge = AddPmc(kFlash);
  choices_.settings.transferPageSize = 2048;
  choices_.amicModel = 0;  // not consulted above 64 KiB

  EXPECT_TRUE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath)) << status_.Last();
  EXPECT_EQ(FlashBytes(bridge, 0, image.size()), image);
  // An image over 64 KiB is erased with one chip erase and no sector erases, then written as 255
  // pages.
  EXPECT_EQ(Count(bridge, "ff 04 13"), 1u);
  EXPECT_EQ(Count(bridge, "ff 04 14"), 0u);
  EXPECT_EQ(Count(bridge, "ff 04 11"), 255u);
}

TEST_F(SerialFlashProcedureTest, ALastPartPageIsPaddedWithErasedBytes) {
  // 40,000 bytes in 16 KiB pages are handled as 49,152: erase at 0 and
  // 0x8000, blank check and verify over 49,152 bytes, three pages.
  const ByteVector image = ImagePattern(40000, 5);
  AddImage(kDefaultImageName, image);
  auto& bridge = AddPmc();
  choices_.amicModel = -1;

  EXPECT_TRUE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath)) << status_.Last();
  // Two sector erases covering 64 KiB, and two reads: the blank check and the verify.
  EXPECT_EQ(SectorErases(bridge), (std::vector<std::uint32_t>{0x0000, 0x8000}));
  EXPECT_EQ(FlashReadLengths(bridge), (std::vector<std::size_t>{49152, 49152}));
  const auto writes = Sent(bridge, "ff 04 11");
  ASSERT_EQ(writes.size(), 3u);
  for (const auto& w : writes) {
    EXPECT_EQ(w.dataLength, 16384u);
  }
  EXPECT_EQ(FlashBytes(bridge, 0, 40000), image);
  EXPECT_TRUE(AllAre(FlashBytes(bridge, 40000, 49152 - 40000), 0xFF));
  // The dots of the three pages follow what the status held before them.
  EXPECT_TRUE(status_.Saw("...")) << testing::PrintToString(status_.texts);
  EXPECT_EQ(status_.Last(), "Programming Success!!");
  EXPECT_EQ(status_.steps, (std::vector<int>{10, 5, 10, 10, 10, 10, 20, 10, 10}));
}

// ---- Erase plans by AMIC model ------------------------------------------------

struct PlanCase {
  const char* what;
  // The part in the emulator, while amicModel is what the procedure is told.
  int partModel;      // the flash part: 0 a PMC part, else the AMIC model
  int amicModel;      // what the window believes
  std::size_t imageSize;
  std::vector<std::uint32_t> erases;
  bool programmed;
  const char* status;
};
std::ostream& operator<<(std::ostream& out, const PlanCase& c) { return out << c.what; }


class ErasePlanTest : public SerialFlashProcedureTest, public testing::WithParamInterface<PlanCase> {};

TEST_P(ErasePlanTest, SectorErasesByModel) {
  const PlanCase& c = GetParam();
  const ByteVector image = ImagePattern(c.imageSize, 11);
  AddImage(kDefaultImageName, image);
  // partModel 0 is a PMC part; any other value is that AMIC model.
  auto& bridge = c.partModel == 0 ? AddPmc() : AddAmic(c.partModel);
  const ByteVector before = FlashBytes(bridge, 0, 65536);
  choices_.amicModel = c.amicModel;

  EXPECT_EQ(LegacySerialFlashUpdate(MakeContext(), choices_, kPath), c.programmed);
  EXPECT_EQ(SectorErases(bridge), c.erases);
  EXPECT_EQ(status_.Last(), c.status);
  if (c.programmed) {
    EXPECT_EQ(FlashBytes(bridge, 0, image.size()), image);
  } else if (c.erases.empty()) {
    EXPECT_EQ(FlashBytes(bridge, 0, 65536), before);
  }
}

// Erase addresses 0, 4 KiB, 12 KiB, 28 KiB and 60 KiB.
const std::vector<std::uint32_t> kBottomBoot{0x0000, 0x1000, 0x3000, 0x7000, 0xF000};
// The two 32 KiB halves.
const std::vector<std::uint32_t> kUniform{0x0000, 0x8000};

// Models 1, 3 and 5 get the bottom-boot plan; model 4 and a non-AMIC part get the uniform one.
// Images up to 32 KiB erase only sectors below 0x8000. Model 0 and model 2 are refused before any
// erase.
INSTANTIATE_TEST_SUITE_P(
    Plans, ErasePlanTest,
    testing::Values(
        PlanCase{"Model1", 1, 1, 65536, kBottomBoot, true, "Programming Success!!"},
        PlanCase{"Model3", 3, 3, 65536, kBottomBoot, true, "Programming Success!!"},
        PlanCase{"Model5", 5, 5, 65536, kBottomBoot, true, "Programming Success!!"},
        PlanCase{"Model4", 4, 4, 65536, kUniform, true, "Programming Success!!"},
        PlanCase{"NotAmic", 0, -1, 65536, kUniform, true, "Programming Success!!"},
        PlanCase{"BootSectorsOnlyUpTo32K", 5, 5, 32768, {0x0000, 0x1000, 0x3000, 0x7000}, true,
                 "Programming Success!!"},
        PlanCase{"LowerHalfOnlyUpTo32K", 0, -1, 20000, {0x0000}, true, "Programming Success!!"},
        // The uniform plan misses the boot sectors of a bottom-boot part.
        PlanCase{"UniformPlanOnBottomBootPart", 5, -1, 65536, kUniform, false, "Data not 0xff !!"},
        PlanCase{"NeverDetected", 0, 0, 65536, {}, false, "Not Support this AMIC Flash Type!!"},
        PlanCase{"UnknownModel", 0, 2, 65536, {}, false, "Not Support this AMIC Flash Type!!"}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

TEST_F(SerialFlashProcedureTest, ARefusedBootSectorEraseGoesUnreportedUntilTheBlankCheck) {
  AddImage(kDefaultImageName, ImagePattern(65536, 2));
  auto& bridge = AddAmic(1);
  // The prefix includes the address, so only the erase at 0x1000 is refused.
  bridge.FailCommands({.prefix = Bytes("ff 04 14 00 10 00")});
  choices_.amicModel = 1;

  EXPECT_FALSE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath));
  EXPECT_EQ(SectorErases(bridge), kBottomBoot);
  // The refusal goes unreported; only the blank check finds the data left behind, and no page is
  // written.
  EXPECT_FALSE(status_.Saw("Erase command fail!!"));
  EXPECT_EQ(status_.Last(), "Data not 0xff !!");
  EXPECT_EQ(Count(bridge, "ff 04 11"), 0u);
}

TEST_F(SerialFlashProcedureTest, ARefusedRequiredEraseEndsTheUpdate) {
  AddImage(kDefaultImageName, ImagePattern(65536, 2));
  choices_.amicModel = -1;
  for (const std::string path : {"/dev/sg1", "/dev/sg2"}) {
    // The refused erase is the one at 0 on the first bridge and the one at 0x8000 on the second;
    // each ends the update before any read.
    const std::string refused = path == "/dev/sg1" ? "ff 04 14 00 00 00" : "ff 04 14 00 80 00";
    SCOPED_TRACE(refused);
    auto& bridge = AddPmc(65536, path);
    bridge.FailCommands({.prefix = Bytes(refused)});
    EXPECT_FALSE(LegacySerialFlashUpdate(MakeContext(), choices_, path));
    EXPECT_EQ(status_.Last(), "Erase command fail!!");
    EXPECT_EQ(Count(bridge, "ff 04 10"), 0u);
  }
}

TEST_F(SerialFlashProcedureTest, ARefusedChipEraseEndsTheUpdate) {
  // One byte over 64 KiB calls for a chip erase; the 128 KiB flash holds the image.
  AddImage(kDefaultImageName, ImagePattern(65537, 2));
  auto& bridge = AddPmc(131072);
  bridge.FailCommands({.prefix = Bytes("ff 04 13")});
  EXPECT_FALSE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.Last(), "Erase command fail!!");
  EXPECT_EQ(Count(bridge, "ff 04 10"), 0u);
}

// ---- Programming and verify failures ------------------------------------------

TEST_F(SerialFlashProcedureTest, AFailedPageStopsProgrammingAndSkipsTheVerify) {
  AddImage(kDefaultImageName, ImagePattern(65536, 4));
  auto& bridge = AddPmc();
  // The third page write fails.
  bridge.FailCommands({.prefix = Bytes("ff 04 11"), .nth = 3});
  choices_.amicModel = -1;

  EXPECT_FALSE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath));
  // Writing stops at the failed page, and the verify read is skipped.
  EXPECT_EQ(Count(bridge, "ff 04 11"), 3u);
  EXPECT_EQ(FlashReadLengths(bridge).size(), 1u) << "the blank check only";
  EXPECT_EQ(status_.Last(), "Programming Fail!!");
  // Each page that went through adds a dot to the status.
  EXPECT_TRUE(status_.Saw("..")) << "two pages went through";
  ASSERT_FALSE(status_.steps.empty());
  EXPECT_EQ(status_.steps.back(), 10);
}

TEST_F(SerialFlashProcedureTest, AFailedVerifyReadEndsWithoutTheLastStep) {
  AddImage(kDefaultImageName, ImagePattern(65536, 4));
  auto& bridge = AddPmc();
  // The second flash read, which is the verify, fails.
  bridge.FailCommands({.prefix = Bytes("ff 04 10"), .nth = 2});
  choices_.amicModel = -1;

  EXPECT_FALSE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath));
  // This status ends with a CR LF pair, unlike most others.
  EXPECT_EQ(status_.Last(), "Read Fail!!\r\n");
  EXPECT_EQ(status_.steps, (std::vector<int>{10, 5, 10, 10, 10, 10, 10, 20}));
}

// A stuck-busy chip ignores erases and writes and reads 0xFF, which would
// pass for a blank flash and for a backup. No procedure reads it, and none
// reports success.
struct StuckBusyCase {
  const char* what;
  bool eraseOnly;
  bool backupOnly;
  // Matched as a subsequence: other texts may come between them.
  std::vector<std::string> statusSeen;  // in order, the last one the final status
  // The exact debug output expected, in order.
  std::vector<std::string> debugLines;
};
std::ostream& operator<<(std::ostream& out, const StuckBusyCase& c) { return out << c.what; }

class StuckBusyTest : public SerialFlashProcedureTest, public testing::WithParamInterface<StuckBusyCase> {};

TEST_P(StuckBusyTest, NothingIsReadAndTheFailureIsShown) {
  const StuckBusyCase& c = GetParam();
  const ScratchDirectory scratch;
  AddImage(kDefaultImageName, ImagePattern(32768, 4));
  auto& bridge = AddPmc();
  bridge.SetStayBusy(true);
  choices_ = {.settings = {.firmwareSize = 32768, .transferPageSize = 16384},
              .eraseOnly = c.eraseOnly,
              .rdVersion = true,
              .backupOnly = c.backupOnly,
              .backupFileName = scratch.File("backup.bin"),
              .amicModel = -1};

  EXPECT_FALSE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath));
  EXPECT_EQ(Count(bridge, "ff 04 10"), 0u);
  EXPECT_EQ(Count(bridge, "ff 04 11"), 0u);
  // Walks the texts once, advancing through statusSeen on each match, so the expected texts must
  // appear in this order.
  std::size_t seen = 0;
  for (const std::string& text : status_.texts) {
    if (seen < c.statusSeen.size() && text == c.statusSeen[seen]) ++seen;
  }
  EXPECT_EQ(seen, c.statusSeen.size()) << testing::PrintToString(status_.texts);
  EXPECT_EQ(status_.Last(), c.statusSeen.back());
  EXPECT_EQ(fake_.debug.lines, c.debugLines);
  // Even erase-only shows no power-cycle message when it fails.
  EXPECT_TRUE(fake_.messages.shown.empty());  // no "Please Turn-Off the Power..."
  // The backup case creates no file.
  EXPECT_FALSE(std::filesystem::exists(choices_.backupFileName));
}

// Program reports one debug line, erase-only three, and backup none.
INSTANTIATE_TEST_SUITE_P(
    Procedures, StuckBusyTest,
    testing::Values(
        StuckBusyCase{"Program",
                      false,
                      false,
                      {"Not ready after Erase flash success", "Read Back Erased Flash Error!!"},
                      {"0.1 Device initial not ready!!"}},
        StuckBusyCase{"EraseOnly",
                      true,
                      false,
                      {"Start Erase only!", "Not ready after Erase flash cmd success", "Read Back Erased Flash Error!!"},
                      {"0.1 Device initial not ready!!", "Not ready after Erase flash success",
                       "Not ready after Erase flash success"}},
        StuckBusyCase{"Backup", false, true, {"Backup ...", "Read Back to Backup Error!!"}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

// Passes requests on; once the device has taken `writes` page writes, its
// flash stays busy for good.
class BusyAfterWrites final : public PassThrough {
 public:
  // Wraps the fixture's driver and counts page writes to one bridge; writes must be at least 1 for
  // the busy state ever to be set.
  BusyAfterWrites(PassThrough& inner, emu::EmulatedBridge& bridge, std::size_t writes)
      : inner_(inner), bridge_(bridge), writes_(writes) {}
  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override {
    // The request is passed on first, so the write that triggers the busy state itself succeeds.
    const ScsiResult result = inner_.Execute(path, request);
    const bool write = request.cdb[0] == 0xFF && request.cdb[1] == 0x04 && request.cdb[2] == 0x11;
    // The counter reaches writes just once, so the busy state is set once and stays set.
    if (write && ++seen_ == writes_) bridge_.SetStayBusy(true);
    return result;
  }

 private:
  PassThrough& inner_;
  emu::EmulatedBridge& bridge_;
  std::size_t writes_;
  std::size_t seen_ = 0;
};

TEST_F(SerialFlashProcedureTest, AVerifyAfterWhichTheFlashStaysBusyIsNotRead) {
  AddImage(kDefaultImageName, ImagePattern(32768, 4));
  auto& bridge = AddPmc();
  choices_.amicModel = -1;
  // A 32 KiB image in 16 KiB pages is two writes, so the flash turns busy after the last page.
  BusyAfterWrites driver(driver_, bridge, 2);  // the last page
  Transport transport(driver);
  // Builds a Context around the wrapping transport instead of MakeContext, so the wrapper sees
  // every request.
  EXPECT_FALSE(LegacySerialFlashUpdate(Context{transport, host_}, choices_, kPath));
  // The verify read is never sent to the busy flash.
  EXPECT_EQ(FlashReadLengths(bridge), std::vector<std::size_t>{32768});  // the blank check only
  EXPECT_EQ(status_.Last(), "Read Fail!!\r\n");
}

TEST_F(SerialFlashProcedureTest, BlankCheckReadFailure) {
  AddImage(kDefaultImageName, ImagePattern(65536, 4));
  auto& bridge = AddPmc();
  // Fails the first flash read, which is the blank check, so no page is written.
  bridge.FailCommands({.prefix = Bytes("ff 04 10")});
  choices_.amicModel = -1;
  EXPECT_FALSE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.Last(), "Read Back Erased Flash Error!!");
  EXPECT_EQ(Count(bridge, "ff 04 11"), 0u);
}

TEST_F(SerialFlashProcedureTest, StatusTextsLetWindowEventsRunExceptTheQuietOnes) {
  AddImage(kDefaultImageName, ImagePattern(32768, 4));
  AddPmc();
  choices_.amicModel = -1;
  // The other status texts along the way are set without pumping events.
  ASSERT_TRUE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath));
  // Two page dots and the success text.
  EXPECT_EQ(fake_.pump.count, 3);
}

// ---- Erase-only --------------------------------------------------------------

TEST_F(SerialFlashProcedureTest, EraseOnlyErasesPageByPage) {
  auto& bridge = AddPmc();
  // 32 KiB in 2 KiB pages gives 16 sector erases, one for each page.
  choices_.settings = {.firmwareSize = 32768, .transferPageSize = 2048};

  EXPECT_TRUE(LegacyEraseOnly(MakeContext(), choices_, kPath));
  const auto erases = SectorErases(bridge);
  ASSERT_EQ(erases.size(), 16u);
  for (std::size_t p = 0; p < erases.size(); ++p) {
    // The erase for page p is at p × 2048.
    EXPECT_EQ(erases[p], p * 2048);
  }
  EXPECT_EQ(FlashReadLengths(bridge), std::vector<std::size_t>{32768});
  EXPECT_TRUE(AllAre(FlashBytes(bridge, 0, 32768), 0xFF));
  // The upper 32 KiB of the flash keeps the older firmware.
  EXPECT_EQ(FlashBytes(bridge, 32768, 32768), Slice(emu::OlderFirmware(65536), 32768, 32768));
  ASSERT_GE(status_.texts.size(), 19u);
  EXPECT_EQ(status_.texts[0], "Start Erase only!");
  EXPECT_EQ(status_.texts[1], "Erase...");
  // Each erased page adds one dot to "Erase...", so after 16 pages the text is "Erase..." followed
  // by 16 dots.
  EXPECT_EQ(status_.texts[17], "Erase..." + std::string(16, '.'));
  EXPECT_EQ(status_.Last(), "Erase flash all success!");
}

TEST_F(SerialFlashProcedureTest, EraseOnlyOfNothingFails) {
  auto& bridge = AddPmc();
  // A zero size erases nothing and is reported as an erase failure.
  choices_.settings.firmwareSize = 0;
  EXPECT_FALSE(LegacyEraseOnly(MakeContext(), choices_, kPath));
  EXPECT_TRUE(SectorErases(bridge).empty());
  EXPECT_EQ(status_.Last(), "Erase command fail!!");
}

TEST_F(SerialFlashProcedureTest, EraseOnlyWithPagesFinerThanTheBootSectorsLeavesDataBehind) {
  // 16 KiB steps on a bottom-boot part hit 0-4K, 16-32K and 32-64K but miss
  // 4K-16K; the read-back finds it.
  AddAmic(5);
  choices_.settings = {.firmwareSize = 65536, .transferPageSize = 16384};
  EXPECT_FALSE(LegacyEraseOnly(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.Last(), "Data not 0xff !!");
}

TEST_F(SerialFlashProcedureTest, EraseOnlyReportsAReadBackThatFailed) {
  auto& bridge = AddPmc();
  bridge.FailCommands({.prefix = Bytes("ff 04 10")});
  choices_.settings.firmwareSize = 32768;
  EXPECT_FALSE(LegacyEraseOnly(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.Last(), "Read Back Erased Flash Error!!");
  EXPECT_FALSE(status_.Saw("Erase flash all success!"));
}

TEST_F(SerialFlashProcedureTest, EraseOnlyThatFailsShowsNoPowerCycleMessage) {
  // Every sector erase fails; this run goes through the panel path, with RD Version and erase-only
  // chosen.
  auto& bridge = AddPmc();
  bridge.FailCommands({.prefix = Bytes("ff 04 14")});
  choices_.rdVersion = choices_.eraseOnly = true;
  EXPECT_FALSE(LegacySerialFlashUpdate(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.Last(), "Erase command fail!!");
  // A failed erase-only shows no power-cycle message.
  EXPECT_TRUE(fake_.messages.shown.empty());
}

// ---- Backup -------------------------------------------------------------------

TEST_F(SerialFlashProcedureTest, BackupToTheDefaultNameIsExactlyTheFirmwareSize) {
  for (const std::int32_t size : {32768, 131072}) {
    SCOPED_TRACE(size);
    // A distinct path per size, so each size gets its own bridge; the scratch folder and working
    // directory are also made per iteration.
    const std::string path = "/dev/sg-" + std::to_string(size);
    fake_.messages.shown.clear();
    const ScratchDirectory scratch;
    const CurrentDirectory inScratch(scratch.Path());
    auto& bridge = AddPmc(131072, path);
    choices_.settings.firmwareSize = size;
    // An empty name selects oldflash.bak in the working directory.
    choices_.backupFileName.clear();

    EXPECT_TRUE(LegacyBackupFlash(MakeContext(), choices_, path));
    ASSERT_EQ(fake_.messages.shown.size(), 1u);
    EXPECT_EQ(fake_.messages.shown[0].text, "Default backup firmware as OldFalsh.bak!");
    EXPECT_EQ(fake_.messages.shown[0].caption, "Message");
    EXPECT_EQ(FileBytes(scratch.File("oldflash.bak")), FlashBytes(bridge, 0, static_cast<std::size_t>(size)));
    // Reads are split at 64 KiB: 32 KiB is one read, 128 KiB is two.
    const std::vector<std::size_t> reads = size == 32768 ? std::vector<std::size_t>{32768}  // one read up to 64 KiB
                                                         : std::vector<std::size_t>{65536, 65536};
    EXPECT_EQ(FlashReadLengths(bridge), reads);
    EXPECT_EQ(status_.Last(), "Read flash and backup success!");
  }
}

// A backup takes the place of an earlier one only once it is whole: on a
// full disk the earlier file stays as it was, and no temporary file is left.
TEST_F(SerialFlashProcedureTest, ABackupToAFullDiskLeavesTheEarlierBackupAsItWas) {
  const TinyTmpfs disk;
  // The test needs a tmpfs small enough to fill; without one it is skipped.
  if (!disk.Mounted()) GTEST_SKIP() << kNoTmpfsReason;
  const CurrentDirectory onTheDisk(disk.Path());
  const ByteVector earlier = ImagePattern(32768, 9);
  // The earlier backup is written before the disk is filled, so the new backup cannot fit.
  std::ofstream(disk.File("oldflash.bak"), std::ios::binary)
      .write(reinterpret_cast<const char*>(earlier.data()), static_cast<std::streamsize>(earlier.size()));
  disk.Fill();
  AddPmc();
  choices_.backupFileName.clear();  // the default name
  EXPECT_FALSE(LegacyBackupFlash(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.Last(), "Write Backup File Error!!");
  EXPECT_FALSE(status_.Saw("Read flash and backup success!"));
  EXPECT_EQ(FileBytes(disk.File("oldflash.bak")), earlier);
  // Besides the filler, only the earlier backup remains: no temporary file was left.
  EXPECT_EQ(FolderNames(disk.Path()), (std::set<std::string>{".filler", "oldflash.bak"}));
}

TEST_F(SerialFlashProcedureTest, ABackupReplacesAnEarlierOne) {
  const ScratchDirectory scratch;
  std::ofstream(scratch.File("backup.bin")) << "an earlier backup";
  auto& bridge = AddPmc();
  choices_.backupFileName = scratch.File("backup.bin");
  EXPECT_TRUE(LegacyBackupFlash(MakeContext(), choices_, kPath));
  EXPECT_EQ(FileBytes(choices_.backupFileName), FlashBytes(bridge, 0, 65536));
  // The replacement leaves no other file in the folder.
  EXPECT_EQ(FolderNames(scratch.Path()), std::set<std::string>{"backup.bin"});
}

// Only a regular file is replaced: a device node, a folder or a link at the
// name stays what it is (a link is not followed to its file either).
TEST_F(SerialFlashProcedureTest, ABackupNameThatIsNoRegularFileIsLeftAsItIs) {
  const ScratchDirectory scratch;
  std::ofstream(scratch.File("target")) << "kept";
  std::filesystem::create_symlink(scratch.File("target"), scratch.File("link"));
  std::filesystem::create_directory(scratch.File("folder"));
  AddPmc();
  // A device node, a symlink and a folder at the backup name.
  for (const std::string& name : {std::string("/dev/full"), scratch.File("link"), scratch.File("folder")}) {
    SCOPED_TRACE(name);
    // symlink_status does not follow links, so the link's own type is what gets compared before
    // and after.
    const auto type = std::filesystem::symlink_status(name).type();
    choices_.backupFileName = name;
    EXPECT_FALSE(LegacyBackupFlash(MakeContext(), choices_, kPath));
    EXPECT_EQ(status_.Last(), "Open Backup File Error!!");
    EXPECT_EQ(std::filesystem::symlink_status(name).type(), type);
  }
  EXPECT_EQ(FileBytes(scratch.File("target")), Bytes("6b 65 70 74"));  // "kept"
  EXPECT_EQ(FolderNames(scratch.Path()), (std::set<std::string>{"folder", "link", "target"}));
}

TEST_F(SerialFlashProcedureTest, BackupFileThatCannotBeCreated) {
  const ScratchDirectory scratch;
  AddPmc();
  choices_.backupFileName = scratch.File("no-such-folder/backup.bin");
  EXPECT_FALSE(LegacyBackupFlash(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.Last(), "Open Backup File Error!!");
}

TEST_F(SerialFlashProcedureTest, BackupFileNamesLongerThanAWindowsPathAreKeptWhole) {
  const ScratchDirectory scratch;
  std::filesystem::path folder = scratch.Path();
  // Four folder levels of 100 characters each, plus a 204-character file name, make a path over
  // 600 characters.
  for (int i = 0; i < 4; ++i) folder /= std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(folder);
  const std::string name = (folder / (std::string(200, 'z') + ".bak")).string();
  ASSERT_GT(name.size(), 600u);
  auto& bridge = AddPmc();
  choices_.backupFileName = name;

  EXPECT_TRUE(LegacyBackupFlash(MakeContext(), choices_, kPath));
  EXPECT_EQ(FileBytes(name), FlashBytes(bridge, 0, 65536));
  // A name was given, so no default-name message is shown.
  EXPECT_TRUE(fake_.messages.shown.empty());
}

TEST_F(SerialFlashProcedureTest, BackupReadFailureWritesNoFile) {
  const ScratchDirectory scratch;
  auto& bridge = AddPmc();
  bridge.FailCommands({.prefix = Bytes("ff 04 10")});
  choices_.backupFileName = scratch.File("backup.bin");
  EXPECT_FALSE(LegacyBackupFlash(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.Last(), "Read Back to Backup Error!!");
  // A failed read creates no file at all, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(choices_.backupFileName));
}

TEST_F(SerialFlashProcedureTest, ADeviceThatReadsWithoutDataGivesNoBackup) {
  const ScratchDirectory scratch;
  Add("usb-stick");  // completes the vendor read, hands back nothing
  choices_.backupFileName = scratch.File("backup.bin");
  EXPECT_FALSE(LegacyBackupFlash(MakeContext(), choices_, kPath));
  EXPECT_EQ(status_.Last(), "Read Back to Backup Error!!");
  EXPECT_FALSE(std::filesystem::exists(choices_.backupFileName));
}

// ---- Reads of more than 64 KiB ---------------------------------------------------

// The SCSI generic driver behind usb-storage refuses one transfer of 124 KiB
// or more, so longer reads go in pieces of 64 KiB at consecutive addresses;
// the bytes are the same as one read would give.
TEST_F(SerialFlashProcedureTest, ReadsOfMoreThan64KiBGoInPiecesAtConsecutiveAddresses) {
  struct ReadCase {
    // The backup size, with the number of 64 KiB reads it should take: 64 KiB is one, 128 KiB two,
    // 1 MiB sixteen.
    std::int32_t size;
    std::size_t pieces;
  };
  for (const ReadCase c : {ReadCase{65536, 1}, ReadCase{131072, 2}, ReadCase{1048576, 16}}) {
    SCOPED_TRACE(c.size);
    const ScratchDirectory scratch;
    const std::string backupPath = "/dev/backup-" + std::to_string(c.size);
    const std::string erasePath = "/dev/erase-" + std::to_string(c.size);
    // A patterned 1 MiB flash, so each piece's bytes can be told apart in the comparison.
    auto& backedUp = Add(kPmcPreset, [&](emu::DeviceConfig& config) {
      config.path = backupPath;
      config.flash.size = 1048576;
      config.flash.contents = ImagePattern(1048576, 5);
    });
    auto& erased = AddPmc(1048576, erasePath);
    choices_.settings = {.firmwareSize = c.size, .transferPageSize = 32768};
    choices_.backupFileName = scratch.File("backup.bin");

    EXPECT_TRUE(LegacyBackupFlash(MakeContext(), choices_, backupPath)) << status_.Last();
    EXPECT_TRUE(LegacyEraseOnly(MakeContext(), choices_, erasePath)) << status_.Last();
    std::vector<std::pair<std::uint32_t, std::size_t>> pieces;
    // Piece i is read at i × 65,536 with a length of 65,536.
    for (std::size_t i = 0; i < c.pieces; ++i) pieces.emplace_back(static_cast<std::uint32_t>(i * 65536), 65536);
    EXPECT_EQ(FlashReads(backedUp), pieces);
    // The erase-only read-back is split the same way as the backup read.
    EXPECT_EQ(FlashReads(erased), pieces);
    EXPECT_EQ(FileBytes(choices_.backupFileName), FlashBytes(backedUp, 0, static_cast<std::size_t>(c.size)));
    EXPECT_EQ(status_.Last(), "Erase flash all success!");
  }
}

}  // namespace
}  // namespace qfw::test
