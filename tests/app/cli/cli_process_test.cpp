// qfwupdate-cli as a process on emulated machines: what a user or a script
// sees, from the listing to an update, its trace, its backup, a failed
// update undone by restore, and the refusals. The emulated flash of a run is
// looked at with --dump-flash and handed to the next run as a scenario's
// contents file.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "flash/image_layout.h"
#include "tests/app/cli/cli_images.h"
#include "tests/app/cli/process_runner.h"

namespace qfw::cli {
namespace {

using test::Bytes;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliProcessTest : public testing::Test {
 protected:
  test::ProcessResult Cli(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.merge(Environment());
    return test::RunProcess(QFW_CLI_PATH, args, folder_.Path(), env);
  }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }

  std::map<std::string, std::string> Environment() const {
    return {{"XDG_STATE_HOME", (folder_ / "state").string()}, {"QFWUPDATE_LOCK_DIR", folder_.Path().string()}};
  }

  // One QRS642 on /dev/sg1 holding the file's bytes; it re-attaches 100 ms
  // (or reattachMs) after its reset.
  std::string Scenario(const std::string& name, const std::string& contentsFile, const std::string& faults = "[]",
                       int reattachMs = 100) {
    const std::string path = File(name);
    std::ofstream(path) << R"({"devices": [{"path": "/dev/sg1", "preset": "QRS642", "resetReattachMs": )"
                        << reattachMs << R"(, "flash": {"contents": {"file": ")" << contentsFile
                        << R"("}}, "faults": )" << faults << "}]}";
    return path;
  }

  // The record an update keeps while it runs.
  std::filesystem::path RecordFile() const {
    return folder_ / "state" / "qfwupdate" / "unfinished-update-usb-emulated-sg1.json";
  }

  // Waits (in real time: another process) until the file exists.
  static bool AppearsWithin(const std::filesystem::path& file, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(file)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  std::string OlderScenario() {
    test::WriteFile(File("older.bin"), test::OlderFlash13());
    return Scenario("older.json", File("older.bin"));
  }

  // The emulated bridge's disk (/dev/sg1 → sdb with sdb1 and sdb2, see
  // WriteMountFixture) and the tables and device folder the disk check
  // looks at instead of the machine's.
  std::map<std::string, std::string> DiskEnvironment() const {
    return {{"QFWUPDATE_SYSFS_ROOT", File("sys")},
            {"QFWUPDATE_MOUNTS", File("mounts")},
            {"QFWUPDATE_SWAPS", File("swaps")},
            {"QFWUPDATE_DEV_ROOT", File("dev")}};
  }
  // The disk's device nodes: a file stands for one nobody holds, a FIFO for
  // one the kernel holds; missing ones are left out.
  void WriteDevFolder(const std::vector<std::string>& held = {}, const std::vector<std::string>& missing = {}) {
    const auto dev = folder_ / "dev";
    std::filesystem::remove_all(dev);
    std::filesystem::create_directory(dev);
    for (const std::string name : {"sdb", "sdb1", "sdb2"}) {
      if (std::ranges::find(missing, name) != missing.end()) continue;
      if (std::ranges::find(held, name) != held.end()) {
        ASSERT_EQ(::mkfifo((dev / name).c_str(), 0600), 0);
      } else {
        std::ofstream(dev / name) << "";
      }
    }
  }

  test::TemporaryFolder folder_;
};

TEST_F(CliProcessTest, ListsTheEmulatedMachineForPeopleAndScripts) {
  const std::string scenario = std::string(QFW_SCENARIO_DIR) + "/two-bridges.json";
  const auto human = Cli({"list", "--emulate", scenario});
  EXPECT_EQ(human.exitCode, 0);
  EXPECT_TRUE(Contains(human.out,
                       "/dev/sg1 (disk)\n  device:   Quorell QRS642 Bridge\n"
                       "  chip:     QRS642 Series, ChipId 0x000D\n"));
  EXPECT_TRUE(Contains(human.out, "/dev/sg3 (cdrom)"));

  const auto machine = Cli({"list", "--json", "--emulate", scenario});
  EXPECT_EQ(machine.exitCode, 0);
  const auto list = nlohmann::json::parse(machine.out);
  std::vector<std::string> summary;
  for (const auto& device : list)
    summary.push_back(device["path"].get<std::string>() + " " + device["state"].get<std::string>());
  EXPECT_EQ(summary, (std::vector<std::string>{"/dev/sg1 needs-update", "/dev/sg2 needs-update",
                                               "/dev/sg4 not-supported", "/dev/sg3 needs-update"}));
}

TEST_F(CliProcessTest, AnUpdateSavesTheFormerFlashWritesTheImageAndTracesEveryRequest) {
  const auto run = Cli({"update", "--yes", "--emulate", OlderScenario(), "--backup", File("former.bin"), "--trace",
                        File("trace.txt"), "--dump-flash", File("after.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(test::ReadFile(File("former.bin")), test::OlderFlash13());
  const Bytes after = test::ReadFile(File("after.bin"));
  const Bytes image = test::EmbeddedImage13();
  ASSERT_EQ(after.size(), kFlashImageSize);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + kAlreadyUpdatedCompare13, after.begin()));
  EXPECT_TRUE(Contains(run.out, "Saved the former flash of /dev/sg1 to " + File("former.bin") + ".\n"));
  EXPECT_TRUE(Contains(run.out, "Updating: writing...\nUpdating: verifying...\n"));
  EXPECT_TRUE(Contains(run.out, "The chip already updated!!\n"));

  // The trace: the block writes of the image from address 0, then the reset.
  const std::string trace = test::Slurp(File("trace.txt"));
  EXPECT_TRUE(Contains(trace, "out df 02 00 "));
  std::size_t writeLines = 0;
  for (std::size_t at = trace.find("out df 0"); at != std::string::npos; at = trace.find("out df 0", at + 1)) {
    ++writeLines;
  }
  EXPECT_GE(writeLines, 8u);
  const auto reset = trace.find("ff 04 26 51 52");
  ASSERT_NE(reset, std::string::npos);
  EXPECT_LT(trace.find("out df 02 00 "), reset);
}

TEST_F(CliProcessTest, AFailedUpdateIsReportedAndItsBackupBringsTheFlashBack) {
  // The second chunk of each of the three attempts fails.
  const std::string faults = R"([{"kind": "failCommand", "prefix": "df 00", "nth": 1, "count": 2},
                                 {"kind": "failCommand", "prefix": "df 01", "nth": 2}])";
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  const auto failed = Cli({"update", "--yes", "--emulate", Scenario("faulty.json", File("older.bin"), faults),
                           "--backup", File("former.bin"), "--dump-flash", File("broken.bin")});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(Contains(failed.out, "Update    fail!!\n"));
  EXPECT_TRUE(Contains(failed.err, "qfwupdate-cli restore --device /dev/sg1 " + File("former.bin")));
  ASSERT_NE(test::ReadFile(File("broken.bin")), test::OlderFlash13());

  const auto restored = Cli({"restore", "--yes", "--device", "/dev/sg1", File("former.bin"), "--emulate",
                             Scenario("broken.json", File("broken.bin")), "--dump-flash", File("restored.bin")});
  EXPECT_EQ(restored.exitCode, 0) << restored.out << restored.err;
  EXPECT_EQ(test::ReadFile(File("restored.bin")), test::OlderFlash13());
}

TEST_F(CliProcessTest, AnImageFileThatIsNoImageIsRefusedBeforeAnyRequest) {
  struct BadImage {
    const char* name;
    std::size_t offset;  // byte of the QRS642 image to damage; the size case cuts the file instead
    const char* says;
    const char* family = "QRS642";
  };
  const std::vector<BadImage> images{
      {"size", 0, "it is 49407 bytes; a QRS642 firmware image is 49408 bytes"},
      {"marker", 0xBFF0, "no firmware marker at 0xBFF0"},
      {"tag", 0xBFF5, "is not a QRS642 tag"},
      {"checksum", 0x0800, "does not match the code area"},
      {"signature", 0xC0FE, "does not end with the signature \"QR\""},
      {"QRS641 unsigned", 126, "does not end with the signature \"QR\" at offsets 126 and 127", "QRS641"},
  };
  const std::string scenario = OlderScenario();
  for (const BadImage& bad : images) {
    Bytes image = bad.family == std::string("QRS641") ? test::Image10() : test::EmbeddedImage13();
    if (bad.offset == 0) {
      image.pop_back();
    } else {
      image[bad.offset] ^= 0x21;
    }
    test::WriteFile(File("bad.bin"), image);
    const auto run = Cli({"update", "--yes", "--image", File("bad.bin"), "--emulate", scenario, "--trace",
                          File("trace.txt"), "--backup", File("former.bin")});
    EXPECT_EQ(run.exitCode, 1) << bad.name;
    EXPECT_TRUE(Contains(run.err, File("bad.bin") + " is not a " + bad.family + " firmware image: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, bad.says)) << run.err;
    EXPECT_TRUE(Contains(run.err, "Nothing was written.")) << bad.name;
    EXPECT_EQ(test::Slurp(File("trace.txt")), "") << bad.name;
    EXPECT_FALSE(std::filesystem::exists(File("former.bin"))) << bad.name;
  }
}

// --image with an image of either family: list and info say they would
// write it, and the update leaves exactly it in the flash of a blank bridge.
TEST_F(CliProcessTest, AnImageFileOfEitherFamilyIsInstalled) {
  struct Case {
    const char* preset;
    Bytes image;
    Bytes expectedFlash;
    const char* listed;
    const char* outcome;
  };
  const Bytes image13 = test::OtherImage13(0x5D);
  const Bytes image10 = test::Image10();
  Bytes flash10 = image10;
  flash10.resize(kFlashImageSize, 0xFF);  // the blank flash after the image stays
  const auto block13 = std::span(image13).subspan(kConfigOffset13, kConfigSize13);
  const Case cases[] = {
      {"QRS642", image13, qfw::test::ExpectedFlash13(image13, block13), "FW6701 (67.01), from the file given with --image",
       "The chip already updated!!\n"},
      {"QRS641", image10, flash10, "FW1802 (18.02), from the file given with --image",
       "Please power cycle the device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    const std::string scenario = File("blank.json");
    std::ofstream(scenario) << R"({"devices": [{"path": "/dev/sg1", "preset": ")" << c.preset
                            << R"(", "resetReattachMs": 100}]})";
    test::WriteFile(File("user.bin"), c.image);
    const auto list = Cli({"list", "--image", File("user.bin"), "--emulate", scenario});
    EXPECT_TRUE(Contains(list.out, std::string("  image:    ") + c.listed + "\n")) << list.out << list.err;
    const auto info = Cli({"info", "-d", "/dev/sg1", "--json", "--image", File("user.bin"), "--emulate", scenario});
    EXPECT_EQ(nlohmann::json::parse(info.out)["image"]["source"], "file") << info.out << info.err;

    const auto run = Cli({"update", "--yes", "--image", File("user.bin"), "--emulate", scenario, "--backup",
                          File(std::string(c.preset) + "-former.bin"), "--dump-flash", File("after.bin")});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, c.outcome)) << run.out;
    EXPECT_EQ(test::ReadFile(File("after.bin")), c.expectedFlash);
  }
}

TEST_F(CliProcessTest, AMountedFileSystemOnTheBridgeStopsUpdateAndRestore) {
  test::WriteMountFixture(folder_.Path(), "/dev/sdb1 /media/usb-disk ext4 rw 0 0\n");
  WriteDevFolder();
  const std::map<std::string, std::string> env = DiskEnvironment();
  const std::string scenario = OlderScenario();
  const auto update = Cli({"update", "--yes", "--emulate", scenario, "--dump-flash", File("after.bin")}, env);
  EXPECT_EQ(update.exitCode, 1);
  EXPECT_TRUE(Contains(update.err, "/dev/sdb1 on /media/usb-disk"));
  EXPECT_TRUE(Contains(update.err, "--force"));
  EXPECT_EQ(test::ReadFile(File("after.bin")), test::OlderFlash13());

  const auto restore = Cli({"restore", "-y", "-d", "/dev/sg1", File("older.bin"), "--emulate", scenario}, env);
  EXPECT_EQ(restore.exitCode, 1);
  EXPECT_TRUE(Contains(restore.err, "is mounted"));
}

// The disk behind the bridge held in the ways the mount table alone does
// not show: each stops the update before anything is saved or written, and
// --force writes anyway.
TEST_F(CliProcessTest, ADiskTheKernelHoldsOrThatCannotBeJudgedStopsTheUpdate) {
  struct Case {
    const char* name;
    std::string mounts;
    std::string swaps;
    std::vector<std::string> held;
    std::vector<std::string> missing;
    std::string says;
  };
  const std::string kernelHolds = ": in use by the kernel (a file system, RAID, device-mapper, ZFS or swap)\n";
  const std::string swapHeading = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
  const Case cases[] = {
      {"a ZFS pool member", "tank/data /tank/data zfs rw,xattr,posixacl 0 0\n", "", {"sdb", "sdb1"}, {},
       "  /dev/sdb1" + kernelHolds},
      {"a btrfs RAID1 member mounted through the other one", "/dev/sdc /srv/pool btrfs rw,space_cache=v2 0 0\n",
       "", {"sdb"}, {}, "  /dev/sdb" + kernelHolds},
      {"a swap partition", "", swapHeading + "/dev/sdb2       partition\t1048572\t\t0\t\t-2\n", {}, {},
       "  /dev/sdb2: a swap area\n"},
      {"an exclusive open refused", "", swapHeading, {"sdb", "sdb2"}, {}, "  /dev/sdb2" + kernelHolds},
      {"a device that cannot be judged", "", swapHeading, {}, {"sdb2"},
       "Cannot tell whether the disk behind /dev/sg1 is in use:\n  there is no node " + File("dev") + "/sdb2\n"},
  };
  const std::string scenario = OlderScenario();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteMountFixture(folder_.Path(), c.mounts);
    std::ofstream(File("swaps")) << c.swaps;
    WriteDevFolder(c.held, c.missing);
    const auto refused = Cli({"update", "--yes", "--emulate", scenario, "--backup", File("former.bin"),
                              "--dump-flash", File("after.bin")},
                             DiskEnvironment());
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.err, c.says)) << refused.err;
    EXPECT_TRUE(refused.err.ends_with("Use --force to write anyway.\nNothing was written.\n")) << refused.err;
    EXPECT_EQ(test::ReadFile(File("after.bin")), test::OlderFlash13());
    EXPECT_FALSE(std::filesystem::exists(File("former.bin")));

    const auto forced = Cli({"update", "--yes", "--force", "--emulate", scenario, "--backup", File("former.bin"),
                             "--dump-flash", File("after.bin")},
                            DiskEnvironment());
    EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;
    EXPECT_TRUE(Contains(forced.err, c.says)) << forced.err;
    EXPECT_TRUE(Contains(forced.err, "Use --force to write anyway.\nqfwupdate-cli: writing anyway (--force)\n"))
        << forced.err;
    const Bytes image = test::EmbeddedImage13();
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kAlreadyUpdatedCompare13,
                           test::ReadFile(File("after.bin")).begin()));
    std::filesystem::remove(File("former.bin"));
  }
}

// More bridges than the window's table holds: the terminal program sees
// every one, and the bridge that resets is recognised when it comes back,
// not the next one in the list.
TEST_F(CliProcessTest, TwentyBridges) {
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  std::string devices;
  for (int n = 0; n < 20; ++n) {
    devices += std::string(n == 0 ? "" : ", ") + R"({"path": "/dev/sg)" + std::to_string(n) +
               R"(", "preset": "QRS642", "resetReattachMs": 100, "flash": {"contents": {"file": ")" +
               File("older.bin") + R"("}}})";
  }
  const std::string scenario = File("twenty.json");
  std::ofstream(scenario) << R"({"devices": [)" << devices << "]}";

  const auto list = Cli({"list", "--json", "--emulate", scenario});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(nlohmann::json::parse(list.out).size(), 20u);

  const Bytes image = test::EmbeddedImage13();
  for (const char* device : {"", "/dev/sg16", "/dev/sg19"}) {
    const std::string path = *device ? device : "/dev/sg0";
    SCOPED_TRACE(path);
    std::vector<std::string> args{"update", "--yes", "--emulate", scenario, "--dump-flash", File("after.bin")};
    if (*device) args.insert(args.end(), {"--device", device});
    const auto run = Cli(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "The bridge is back at " + path + ".\nThe chip already updated!!\n")) << run.out;
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kAlreadyUpdatedCompare13,
                           test::ReadFile(File("after.bin")).begin()));
  }
}

TEST_F(CliProcessTest, VersionHelpAndBadLines) {
  const auto version = Cli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("qfwupdate-cli "));
  const auto help = Cli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Contains(help.out, "restore --device PATH FILE"));
  const auto bad = Cli({"update", "--bogus"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "qfwupdate-cli: unknown option --bogus\nTry qfwupdate-cli --help.\n");
  EXPECT_EQ(Cli({"info", "-d", "/dev/sg1", "--dump-flash", File("x.bin")}).exitCode, 1);
}

TEST_F(CliProcessTest, AStopSignalDuringTheWriteIsHeldUntilTheUpdateHasFinished) {
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  for (const char* signal : {"INT", "HUP", "TERM", "PIPE"}) {
    const std::string faults = std::string(R"([{"kind": "signal", "afterCommands": 48, "signal": ")") + signal + "\"}]";
    const auto run = Cli({"update", "--yes", "--emulate", Scenario("signal.json", File("older.bin"), faults),
                          "--backup", File(std::string("former-") + signal + ".bin"), "--dump-flash", File("after.bin")});
    EXPECT_EQ(run.exitCode, 0) << signal << run.out << run.err;
    const bool stopSignal = std::string(signal) != "PIPE";
    EXPECT_EQ(Contains(run.err, "Finishing the firmware write first; do not unplug the bridge.\n"), stopSignal)
        << signal << run.err;
    EXPECT_TRUE(Contains(run.out, "The chip already updated!!\n")) << signal;
    const Bytes after = test::ReadFile(File("after.bin"));
    const Bytes image = test::EmbeddedImage13();
    ASSERT_EQ(after.size(), kFlashImageSize);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kAlreadyUpdatedCompare13, after.begin())) << signal;
    EXPECT_FALSE(std::filesystem::exists(RecordFile())) << signal;
  }
}

TEST_F(CliProcessTest, AStopSignalBeforeAnyChangeEndsTheProgramAndLeavesNoTemporaryFile) {
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  const std::string faults = R"([{"kind": "signal", "afterCommands": 3, "signal": "TERM"}])";
  const auto run = Cli({"update", "--yes", "--emulate", Scenario("early.json", File("older.bin"), faults), "--backup",
                        File("former.bin")});
  EXPECT_EQ(run.termSignal, SIGTERM) << run.exitCode << run.out << run.err;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    EXPECT_NE(entry.path().filename(), "former.bin");
  }
}

TEST_F(CliProcessTest, AKilledUpdateLeavesARecordThatTheNextListReports) {
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  // The bridge does not come back for a minute: the update waits for it with its record kept.
  const std::string scenario = Scenario("slow.json", File("older.bin"), "[]", 60000);
  const auto running = test::StartProcess(
      QFW_CLI_PATH, {"update", "--yes", "--wait", "30", "--emulate", scenario, "--backup", File("former.bin")},
      folder_.Path(), Environment(), "-update");
  ASSERT_TRUE(AppearsWithin(RecordFile(), std::chrono::seconds(20)));
  ::kill(running.pid, SIGKILL);
  EXPECT_EQ(test::WaitForProcess(running).termSignal, SIGKILL);

  const auto list = Cli({"list", "--emulate", scenario});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_TRUE(Contains(list.out, "  warning:  The last update of this bridge was interrupted at ")) << list.out;
  EXPECT_TRUE(Contains(list.out, "; run the update again (the former flash is in " + File("former.bin") + ").\n"))
      << list.out;
}

TEST_F(CliProcessTest, TwoProgramsOnOneBridgeTakeTurns) {
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  const std::string scenario = Scenario("slow.json", File("older.bin"), "[]", 60000);
  const auto first = test::StartProcess(
      QFW_CLI_PATH, {"update", "--yes", "--wait", "2", "--emulate", scenario, "--backup", File("former.bin")},
      folder_.Path(), Environment(), "-first");
  ASSERT_TRUE(AppearsWithin(RecordFile(), std::chrono::seconds(20)));
  const auto second = Cli({"backup", "-d", "/dev/sg1", "-o", File("saved.bin"), "--emulate", scenario});
  const auto firstResult = test::WaitForProcess(first);
  EXPECT_TRUE(Contains(firstResult.err, "the bridge did not re-attach within 2 s")) << firstResult.err;
  EXPECT_TRUE(Contains(second.err, "qfwupdate-cli: waiting for /dev/sg1, in use by qfwupdate-cli (pid " +
                                       std::to_string(first.pid) + ")... (0 s)\n"))
      << second.err;
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(test::ReadFile(File("saved.bin")), test::OlderFlash13());  // its own emulated bridge, untouched
  EXPECT_EQ(test::ReadFile(File("former.bin")), test::OlderFlash13());
}

}  // namespace
}  // namespace qfw::cli
