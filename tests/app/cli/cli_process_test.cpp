// qfwupdate-cli as a process on emulated machines: what a user or a script
// sees, from the listing to an update, its trace, its backup, a failed
// update undone by restore, and the refusals. The emulated flash of a run is
// looked at with --dump-flash and handed to the next run as a scenario's
// contents file.

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "flash/image_layout.h"
#include "tests/app/cli/cli_images.h"
#include "tests/app/cli/process_runner.h"
#include "tests/support/tiny_tmpfs.h"

namespace qfw::cli {
namespace {

using test::Bytes;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

namespace fs = std::filesystem;

// What stands at each name in a folder: a file with its bytes, a link with
// where it leads, or the kind of thing.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::path& path = entry.path();
    const fs::file_status status = fs::symlink_status(path);
    std::string& what = contents[path.filename().string()];
    if (fs::is_symlink(status)) {
      what = "link to " + fs::read_symlink(path).string();
    } else if (fs::is_regular_file(status)) {
      const Bytes bytes = test::ReadFile(path);
      what = "file of " + std::to_string(bytes.size()) + " bytes: " + std::string(bytes.begin(), bytes.end());
    } else {
      what = "something else";
    }
  }
  return contents;
}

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
  EXPECT_EQ(list["schemaVersion"], 1);
  std::vector<std::string> summary;
  for (const auto& device : list["devices"])
    summary.push_back(device["path"].get<std::string>() + " " + device["state"].get<std::string>());
  // This build carries no QRS641 image: those bridges are not offered.
  EXPECT_EQ(summary, (std::vector<std::string>{"/dev/sg1 needs-update", "/dev/sg2 no-image",
                                               "/dev/sg4 not-supported", "/dev/sg3 no-image"}));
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

// On a terminal (a pseudo-terminal from script(1)) the bars redraw in place
// and each activity's bar starts near 0; a dumb terminal gets plain lines
// and no control sequences.
TEST_F(CliProcessTest, ProgressOnTerminalsThatCanAndCannotRedraw) {
  const std::string command = std::string(QFW_CLI_PATH) + " update --yes --wait 0 --emulate " + OlderScenario();
  const auto onTerminal = [&](const std::string& term) {
    auto env = Environment();
    env["TERM"] = term;
    return test::RunProcess("/usr/bin/script", {"-qec", command, "/dev/null"}, folder_.Path(), env);
  };

  const auto dumb = onTerminal("dumb");
  ASSERT_EQ(dumb.exitCode, 0) << dumb.out << dumb.err;
  EXPECT_FALSE(Contains(dumb.out, "\033[")) << dumb.out;
  EXPECT_TRUE(Contains(dumb.out, "Updating: writing...\r\nUpdating: verifying...\r\n")) << dumb.out;

  const auto xterm = onTerminal("xterm");
  ASSERT_EQ(xterm.exitCode, 0) << xterm.out << xterm.err;
  for (const std::string bar : {"Saving the former flash: reading [", "Updating: writing [", "Updating: verifying ["}) {
    SCOPED_TRACE(bar);
    const auto first = xterm.out.find(bar);
    const auto last = xterm.out.rfind(bar);
    ASSERT_NE(first, std::string::npos) << xterm.out;
    const auto percentAt = [&](std::size_t at) { return std::stoi(xterm.out.substr(xterm.out.find(']', at) + 1, 4)); };
    EXPECT_LE(percentAt(first), 15) << "the bar starts with the first block, not high in the flash";
    EXPECT_EQ(percentAt(last), 100);
  }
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

  // The same command again would save the half-written flash over the only
  // good backup: it is refused before anything reaches the bridge.
  const auto again = Cli({"update", "--yes", "--emulate", Scenario("broken.json", File("broken.bin")), "--backup",
                          File("former.bin"), "--trace", File("again.txt")});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "qfwupdate-cli: " + File("former.bin") + " exists; choose another name\nNothing was written.\n");
  EXPECT_FALSE(std::filesystem::exists(File("again.txt")));
  EXPECT_EQ(test::ReadFile(File("former.bin")), test::OlderFlash13());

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
    EXPECT_EQ(nlohmann::json::parse(info.out)["device"]["image"]["source"], "file") << info.out << info.err;

    const std::string after = File(std::string(c.preset) + "-after.bin");
    const auto run = Cli({"update", "--yes", "--image", File("user.bin"), "--emulate", scenario, "--backup",
                          File(std::string(c.preset) + "-former.bin"), "--dump-flash", after});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, c.outcome)) << run.out;
    EXPECT_EQ(test::ReadFile(after), c.expectedFlash);

    // verify with the same file finds what the update wrote, and without it
    // (a build that carries no QRS641 image, the stand-in QRS642) does not.
    const std::string updated = File("updated.json");
    std::ofstream(updated) << R"({"devices": [{"path": "/dev/sg1", "preset": ")" << c.preset
                           << R"(", "flash": {"contents": {"file": ")" << after << R"("}}}]})";
    const auto same = Cli({"verify", "--image", File("user.bin"), "--emulate", updated});
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    EXPECT_EQ(Cli({"verify", "--emulate", updated}).exitCode, 1);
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
    std::filesystem::remove(File("after.bin"));  // every file the program makes is a new one
    const auto refused = Cli({"update", "--yes", "--emulate", scenario, "--backup", File("former.bin"),
                              "--dump-flash", File("after.bin")},
                             DiskEnvironment());
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.err, c.says)) << refused.err;
    EXPECT_TRUE(refused.err.ends_with("Use --force to write anyway.\nNothing was written.\n")) << refused.err;
    EXPECT_EQ(test::ReadFile(File("after.bin")), test::OlderFlash13());
    EXPECT_FALSE(std::filesystem::exists(File("former.bin")));

    std::filesystem::remove(File("after.bin"));
    const auto forced = Cli({"update", "--yes", "--force", "--emulate", scenario, "--backup", File("former.bin"),
                             "--dump-flash", File("after.bin")},
                            DiskEnvironment());
    EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;
    EXPECT_TRUE(Contains(forced.err, c.says)) << forced.err;
    EXPECT_TRUE(Contains(forced.err, "Use --force to write anyway.\nqfwupdate-cli: writing anyway (--force)\n"))
        << forced.err;
    const Bytes image = test::EmbeddedImage13();
    const Bytes after = test::ReadFile(File("after.bin"));
    ASSERT_GE(after.size(), kAlreadyUpdatedCompare13) << "no flash dumped after the forced update";
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kAlreadyUpdatedCompare13, after.begin()));
    std::filesystem::remove(File("former.bin"));
    std::filesystem::remove(File("former.bin.json"));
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
  EXPECT_EQ(nlohmann::json::parse(list.out)["devices"].size(), 20u);

  const Bytes image = test::EmbeddedImage13();
  for (const char* device : {"", "/dev/sg16", "/dev/sg19"}) {
    const std::string path = *device ? device : "/dev/sg0";
    SCOPED_TRACE(path);
    std::filesystem::remove(File("after.bin"));  // every file the program makes is a new one
    std::vector<std::string> args{"update", "--yes", "--emulate", scenario, "--dump-flash", File("after.bin")};
    if (*device) args.insert(args.end(), {"--device", device});
    const auto run = Cli(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "The bridge is back at " + path + ".\nThe chip already updated!!\n")) << run.out;
    const Bytes after = test::ReadFile(File("after.bin"));
    ASSERT_EQ(after.size(), kFlashImageSize) << "no whole flash dumped";
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kAlreadyUpdatedCompare13, after.begin()));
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

// Both programs give one exit status for one situation: a bad command line
// is a failure (1; the terminal program's 2 means nothing to do), a listing
// that could look at everything succeeds whatever it found, and an update
// that finds nothing it could update says so with 3.
TEST_F(CliProcessTest, ExitStatusesAgreeAcrossBothPrograms) {
  const std::string none = File("none.json");
  std::ofstream(none) << R"({"devices": []})";
  const std::string scenarios(QFW_SCENARIO_DIR);
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {QFW_CLI_PATH, {"--bogus"}, 1},
      {QFW_CLI_PATH, {"list", "--bogus"}, 1},
      {QFW_WINDOW_PATH, {"--bogus"}, 1},
      {QFW_WINDOW_PATH, {"--demo", File("shots")}, 1},
      {QFW_CLI_PATH, {"list", "--emulate", none}, 0},
      {QFW_WINDOW_PATH, {"--list", "--emulate", none}, 0},
      {QFW_CLI_PATH, {"list", "--emulate", scenarios + "/amic-flash.json"}, 0},
      {QFW_CLI_PATH, {"update", "--yes", "--emulate", none}, 3},
      {QFW_CLI_PATH, {"update", "--yes", "--emulate", scenarios + "/amic-flash.json"}, 3},
      {QFW_CLI_PATH, {"update", "--yes", "--emulate", scenarios + "/already-updated.json"}, 2},
  };
  for (const Case& c : cases) {
    const auto run = test::RunProcess(c.program, c.args, folder_.Path(), Environment());
    EXPECT_EQ(run.exitCode, c.exitCode) << c.program << " " << c.args.front() << " " << c.args.back() << "\n"
                                        << run.out << run.err;
  }
}

TEST_F(CliProcessTest, AnUpdateWithOnlyDevicesItDoesNotUpdateSaysWhatTheyAre) {
  const auto run = Cli({"update", "--yes", "--emulate", std::string(QFW_SCENARIO_DIR) + "/amic-flash.json"});
  EXPECT_EQ(run.out,
            "2 devices were found, and none is a bridge this program updates (QRS641 or QRS642):\n"
            "  /dev/sg1: QR40611 Series\n"
            "  /dev/sg2: QR40614 Series\n");
  const auto json = Cli({"update", "--yes", "--json", "--emulate", std::string(QFW_SCENARIO_DIR) + "/amic-flash.json"});
  const auto error = nlohmann::json::parse(json.out).at("error");
  EXPECT_EQ(error.at("code"), "no-such-device");
  EXPECT_TRUE(Contains(error.at("message"), "none is a bridge this program updates")) << json.out;
}

// The installed helper serves the machine's real devices; an emulated run
// must not hand it requests meant for an emulated bridge.
TEST_F(CliProcessTest, AnEmulatedRunNeverUsesTheInstalledHelper) {
  const auto result = Cli({"list", "--helper", "always", "--emulate", std::string(QFW_SCENARIO_DIR) + "/default.json"},
                          {{"QFWUPDATE_HELPER_COMMAND", ""}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(Contains(result.err, "the installed helper serves real devices only")) << result.err;
  EXPECT_TRUE(Contains(result.err, "Nothing was sent.")) << result.err;
  EXPECT_TRUE(result.out.empty()) << result.out;
}

// A helper that could not be started is a failure, told once with what
// works instead, not a machine without devices.
TEST_F(CliProcessTest, AHelperThatCannotStartFailsTheListing) {
  const auto result = Cli({"list", "--json", "--helper", "always", "--emulate",
                           std::string(QFW_SCENARIO_DIR) + "/default.json"},
                          {{"QFWUPDATE_HELPER_COMMAND", "/bin/false"}});
  EXPECT_EQ(result.exitCode, 1);
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_FALSE(json.contains("devices")) << result.out;
  EXPECT_EQ(json["error"]["code"], "access-denied") << result.out;
  EXPECT_TRUE(Contains(json["error"]["message"].get<std::string>(), "the helper could not be started")) << result.out;
  EXPECT_TRUE(Contains(result.err, "Nothing was sent to a device.")) << result.err;
  std::size_t advice = 0;
  for (std::size_t at = result.err.find("as root instead"); at != std::string::npos;
       at = result.err.find("as root instead", at + 1)) {
    ++advice;
  }
  EXPECT_EQ(advice, 1u) << result.err;
}

TEST_F(CliProcessTest, AStopSignalDuringTheWriteIsHeldUntilTheUpdateHasFinished) {
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  for (const char* signal : {"INT", "HUP", "TERM", "PIPE"}) {
    const std::string faults = std::string(R"([{"kind": "signal", "afterCommands": 48, "signal": ")") + signal + "\"}]";
    const std::string afterFile = File(std::string("after-") + signal + ".bin");
    const auto run = Cli({"update", "--yes", "--emulate", Scenario("signal.json", File("older.bin"), faults),
                          "--backup", File(std::string("former-") + signal + ".bin"), "--dump-flash", afterFile});
    EXPECT_EQ(run.exitCode, 0) << signal << run.out << run.err;
    const bool stopSignal = std::string(signal) != "PIPE";
    EXPECT_EQ(Contains(run.err, "Finishing the firmware write first; do not unplug the bridge.\n"), stopSignal)
        << signal << run.err;
    EXPECT_TRUE(Contains(run.out, "The chip already updated!!\n")) << signal;
    const Bytes after = test::ReadFile(afterFile);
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
                        File("former.bin"), "--trace", File("trace.txt")});
  EXPECT_EQ(run.termSignal, SIGTERM) << run.exitCode << run.out << run.err;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    EXPECT_NE(entry.path().filename(), "former.bin");
  }
  // The trace keeps every request that completed before the signal (the
  // third one's answer never reached the program).
  const std::string trace = test::Slurp(File("trace.txt"));
  EXPECT_EQ(std::ranges::count(trace, '\n'), 2) << trace;
  EXPECT_TRUE(trace.ends_with("\n")) << trace;
}

TEST_F(CliProcessTest, AKilledUpdateLeavesARecordThatTheNextListReports) {
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  // The bridge does not come back for a minute: the update waits for it with its record kept.
  const std::string scenario = Scenario("slow.json", File("older.bin"), "[]", 60000);
  const auto running = test::StartProcess(
      QFW_CLI_PATH,
      {"update", "--yes", "--wait", "30", "--emulate", scenario, "--backup", File("former.bin"), "--trace",
       File("killed.trace")},
      folder_.Path(), Environment(), "-update");
  ASSERT_TRUE(AppearsWithin(RecordFile(), std::chrono::seconds(20)));
  ::kill(running.pid, SIGKILL);
  EXPECT_EQ(test::WaitForProcess(running).termSignal, SIGKILL);
  // Even a SIGKILL leaves the trace of every request that completed: the scan and the backup at least.
  const std::string trace = test::Slurp(File("killed.trace"));
  EXPECT_GE(std::ranges::count(trace, '\n'), 16) << trace;
  EXPECT_TRUE(trace.ends_with("\n"));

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
  // Waiting for the lock sent nothing to the bridge: it is no busy time.
  EXPECT_FALSE(Contains(second.err, "device busy")) << second.err;
  EXPECT_TRUE(second.out.find("device busy") == std::string::npos) << second.out;
  EXPECT_EQ(test::ReadFile(File("saved.bin")), test::OlderFlash13());  // its own emulated bridge, untouched
  EXPECT_EQ(test::ReadFile(File("former.bin")), test::OlderFlash13());
}

// Reproduction: enclosure A is backed up as /dev/sg1; after a re-plug,
// enclosure B is /dev/sg1. A's backup does not go onto B unless asked for,
// and even then B keeps its own configuration block (its serial number).
TEST_F(CliProcessTest, AnotherEnclosuresBackupIsRefusedAndNeverTakesItsSettings) {
  const auto enclosure = [&](const std::string& name, const std::string& serial, const Bytes& flash) {
    test::WriteFile(File(name + ".flash"), flash);
    const std::string path = File(name + ".json");
    std::ofstream(path) << R"({"devices": [{"path": "/dev/sg1", "preset": "QRS642", "resetReattachMs": 100,
      "usbPort": "1-2", "usbSerial": ")" << serial << R"(", "flash": {"contents": {"file": ")"
                        << File(name + ".flash") << R"("}}}]})";
    return path;
  };
  Bytes flashA = test::OlderFlash13();
  Bytes flashB = test::OlderFlash13();
  for (std::size_t i = 0; i < 32; ++i) flashB[kConfigOffset13 + 32 + i] = static_cast<std::uint8_t>('b' + i % 20);
  const std::string a = enclosure("a", "QRA0001", flashA);
  const std::string b = enclosure("b", "QRB0002", flashB);
  ASSERT_EQ(Cli({"backup", "-d", "/dev/sg1", "-o", File("A-backup.bin"), "--emulate", a}).exitCode, 0);

  const auto refused = Cli({"restore", "--yes", "-d", "/dev/sg1", File("A-backup.bin"), "--emulate", b,
                            "--dump-flash", File("b-refused.bin")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(Contains(refused.err, "is the backup of another device (USB port 1-2, serial QRA0001")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "Nothing was written.")) << refused.err;
  EXPECT_EQ(test::ReadFile(File("b-refused.bin")), flashB);

  const auto told = Cli({"restore", "--yes", "--other-device", "-d", "/dev/sg1", File("A-backup.bin"), "--emulate",
                         b, "--dump-flash", File("b-after.bin")});
  EXPECT_EQ(told.exitCode, 0) << told.err;
  const Bytes after = test::ReadFile(File("b-after.bin"));
  ASSERT_EQ(after.size(), kFlashImageSize);
  EXPECT_TRUE(std::equal(flashB.begin() + kConfigOffset13, flashB.begin() + kConfigOffset13 + kConfigSize13,
                         after.begin() + kConfigOffset13))
      << "B keeps its own configuration block";
  // B's own flash was saved first, with its record, before anything was written.
  bool savedB = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "state")) {
    if (entry.path().filename().string().starts_with("QRS642-QRB0002-") && entry.path().extension() == ".bin") {
      savedB = test::ReadFile(entry.path()) == flashB;
    }
  }
  EXPECT_TRUE(savedB);
}

// Reproduction: the hint after a failed update named a file restore refuses,
// and was printed when nothing had been written at all.
TEST_F(CliProcessTest, TheHintAfterAFailedUpdateNamesWhatWorks) {
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  const auto heldOpen =
      Cli({"update", "--yes", "--emulate", Scenario("held.json", File("older.bin"), R"([{"kind": "heldOpen"}])"),
           "--backup", File("held-former.bin")});
  EXPECT_EQ(heldOpen.exitCode, 1);
  EXPECT_TRUE(Contains(heldOpen.err, "Nothing was written.\n")) << heldOpen.err;
  EXPECT_FALSE(Contains(heldOpen.err, "restore --device")) << heldOpen.err;

  test::WriteFile(File("blank.bin"), Bytes(kFlashImageSize, 0xFF));
  const std::string faults = R"([{"kind": "failCommand", "prefix": "df 00", "nth": 1, "count": 2},
                                 {"kind": "failCommand", "prefix": "df 01", "nth": 2}])";
  const auto blank = Cli({"update", "--yes", "--emulate", Scenario("blank.json", File("blank.bin"), faults),
                          "--backup", File("blank-former.bin")});
  EXPECT_EQ(blank.exitCode, 1);
  EXPECT_TRUE(Contains(blank.err, "To bring the bridge back, update it again:\n  qfwupdate-cli update --device "
                                  "/dev/sg1\n"))
      << blank.err;
  EXPECT_FALSE(Contains(blank.err, "restore --device")) << blank.err;
}

// Reproduction: emulated runs saved their automatic backups beside real ones.
TEST_F(CliProcessTest, EmulatedBackupsKeepToAFolderOfTheirOwn) {
  test::WriteFile(File("older.bin"), test::OlderFlash13());
  ASSERT_EQ(Cli({"update", "--yes", "--wait", "0", "--emulate", OlderScenario()}).exitCode, 0);
  std::vector<std::string> saved;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "state")) {
    if (entry.is_regular_file()) saved.push_back(std::filesystem::relative(entry.path(), folder_ / "state"));
  }
  ASSERT_EQ(saved.size(), 3u);
  std::ranges::sort(saved);
  EXPECT_TRUE(saved[0].starts_with("qfwupdate/emulated/QRS642-usbemulated-sg1-")) << saved[0];
  EXPECT_EQ(saved[1], saved[0] + ".json");
  EXPECT_EQ(saved[2], "qfwupdate/emulated/history.jsonl");  // so does their history
}

// ---- The files the program makes ------------------------------------------------

// Each file the program makes is new. A name that is taken (a file, a link,
// also one that leads nowhere, a device node) or that is the image file is
// refused before anything is sent to a device (the run's trace is never
// made), and stays as it is; so is a name in a folder that does not exist.
TEST_F(CliProcessTest, ANameThatCannotBeANewFileIsRefusedBeforeAnyRequest) {
  const std::string scenario = OlderScenario();
  const fs::path files = folder_ / "files";
  fs::create_directory(files);
  const std::string taken = (files / "taken.bin").string();
  const std::string link = (files / "link.bin").string();
  const std::string dangling = (files / "dangling.bin").string();
  const std::string mine = (files / "mine.bin").string();
  const std::string secondName = (files / "second-name.bin").string();
  test::WriteFile(taken, Bytes{'o', 'l', 'd'});
  const std::string recordTaken = (files / "record-taken.bin").string();
  test::WriteFile(recordTaken + ".json", Bytes{'{', '}'});
  fs::create_symlink(taken, link);
  fs::create_symlink(files / "nowhere", dangling);
  test::WriteFile(mine, test::OtherImage13(0x11));
  fs::create_hard_link(mine, secondName);
  const std::string fresh = File("fresh.bin");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  };
  const std::string isTheImage = " is the image given with --image; choose another name for the backup";
  const std::vector<Case> cases{
      {"update's backup over a file", {"update", "--yes", "--backup", taken}, taken + " exists; choose another name"},
      {"update's backup at a link", {"update", "--yes", "--backup", link}, link + " exists; choose another name"},
      {"update's backup at a link that leads nowhere",
       {"update", "--yes", "--backup", dangling},
       dangling + " exists; choose another name"},
      {"backup over a file", {"backup", "-d", "/dev/sg1", "-o", taken}, taken + " exists; choose another name"},
      {"a backup whose record's name is taken",
       {"backup", "-d", "/dev/sg1", "-o", recordTaken},
       recordTaken + ".json exists; choose another name"},
      {"--dump-flash over a file",
       {"update", "--yes", "--backup", fresh, "--dump-flash", taken},
       taken + " exists; choose another name"},
      {"--trace on a device node", {"list", "--trace", "/dev/full"}, "/dev/full exists; choose another name"},
      {"the image as its own backup", {"update", "--yes", "--image", mine, "--backup", mine}, mine + isTheImage},
      {"the image under a second name",
       {"update", "--yes", "--image", mine, "--backup", secondName},
       secondName + isTheImage},
      {"a folder that does not exist",
       {"backup", "-d", "/dev/sg1", "-o", File("no/such/folder/b.bin")},
       "cannot create " + File("no/such/folder/b.bin") + ": no such file or folder"},
      {"one name for two files",
       {"update", "--yes", "--backup", fresh, "--dump-flash", fresh},
       fresh + " is named for both --dump-flash and --backup; choose another name for one of them"},
  };
  const auto before = Contents(files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--emulate", scenario});
    const bool traced = std::ranges::find(args, "--trace") == args.end();
    if (traced) args.insert(args.end(), {"--trace", File("trace.txt")});
    const auto run = Cli(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "qfwupdate-cli: " + c.says + "\nNothing was written.\n");
    EXPECT_FALSE(fs::exists(File("trace.txt"))) << "a request reached the bridge";
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(Contents(files), before);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Someone who may write to the backup's folder plants links where the
// program once put its temporary files (NAME.part), leading to a file only
// root may write. The program, run by root, neither follows them nor
// replaces them; its files are whole. When the tests run as root, an
// ordinary user plants the links.
TEST_F(CliProcessTest, LinksPlantedWhereTheTemporaryFilesGoAreNotFollowed) {
  const fs::path theirs = folder_ / "theirs";
  fs::create_directory(theirs);
  const fs::path victim = folder_ / "root-only";
  std::ofstream(victim) << "precious";
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::string> names{"b.bin", "trace.txt", "after.bin"};
  const auto plant = [&] {
    for (const std::string& name : names) {
      if (::symlink(victim.c_str(), (theirs / (name + ".part")).c_str()) != 0) return false;
      if (::symlink(victim.c_str(), (theirs / ("." + name + ".part")).c_str()) != 0) return false;
    }
    return true;
  };
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user nobody to plant the links as";
    ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::permissions(folder_.Path(), fs::perms::others_exec, fs::perm_options::add);  // the way in to their folder
    const pid_t planter = ::fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
      const bool dropped = ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0;
      ::_exit(dropped && plant() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(planter, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the user nobody could not plant the links";
  } else {
    ASSERT_TRUE(plant());
  }
  const auto planted = Contents(theirs);

  const auto run = Cli({"update", "--yes", "--emulate", OlderScenario(), "--backup", (theirs / "b.bin").string(),
                        "--trace", (theirs / "trace.txt").string(), "--dump-flash", (theirs / "after.bin").string()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string victimNow = test::Slurp(victim);
  EXPECT_TRUE(victimNow == "precious") << "the root-only file now holds " << victimNow.size() << " bytes";
  EXPECT_EQ(test::ReadFile(theirs / "b.bin"), test::OlderFlash13());
  EXPECT_EQ(test::ReadFile(theirs / "after.bin").size(), kFlashImageSize);
  EXPECT_TRUE(Contains(test::Slurp(theirs / "trace.txt"), "out df 02 00 "));
  auto after = Contents(theirs);
  for (const std::string& name : names) after.erase(name);
  after.erase("b.bin.json");  // the backup's record
  EXPECT_EQ(after, planted);  // the links stay, and no temporary file is left
}

// A trace that cannot be written (here: the disk is full) does not change
// the outcome of the job; the program says at the end what became of it.
TEST_F(CliProcessTest, ATraceThatCannotBeWrittenIsToldAtTheEnd) {
  const qfw::test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << qfw::test::kNoTmpfsReason;
  disk.Fill();
  struct Case {
    const char* what;
    std::string scenario;
    int exitCode;
    const char* outcome;
  };
  const std::vector<Case> cases{{"an update", OlderScenario(), 0, "The chip already updated!!\n"},
                                {"nothing to do", std::string(QFW_SCENARIO_DIR) + "/already-updated.json", 2,
                                 "The chip already updated!!\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string trace = disk.File(std::string(c.what) + ".txt");
    const auto run = Cli({"update", "--yes", "--emulate", c.scenario, "--backup",
                          File(std::string(c.what) + ".bin"), "--trace", trace});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, c.outcome)) << run.out;
    EXPECT_TRUE(run.err.ends_with("qfwupdate-cli: the trace is incomplete: cannot write " + trace +
                                  ": the disk is full\n"))
        << run.err;
    EXPECT_TRUE(fs::is_regular_file(trace));
  }
  for (const auto& entry : fs::directory_iterator(disk.Path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
  }
}

// ---- Scripts and fleets -----------------------------------------------------

// The JSON lines of a run: every line one object.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// The last line of a --json run: its result, or its error. None is a
// failure of the test, and an empty object that no field matches.
nlohmann::json LastJsonLine(const std::string& out) {
  const std::vector<nlohmann::json> lines = JsonLines(out);
  if (lines.empty()) {
    ADD_FAILURE() << "no JSON line in: " << out;
    return nlohmann::json::object();
  }
  return lines.back();
}

class FleetProcessTest : public CliProcessTest {
 protected:
  // QRS642 bridges at /dev/sg1, /dev/sg2 ... on USB ports 1-1, 1-2 ...,
  // each holding its contents (a file name, or "embedded").
  std::string Machine(const std::string& name, const std::vector<std::string>& contents,
                      const std::vector<std::string>& faults = {}) {
    std::string devices;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const std::string flash = contents[i] == "embedded" ? R"("embedded")" : R"({"file": ")" + contents[i] + R"("})";
      devices += std::string(i ? "," : "") + R"({"path": "/dev/sg)" + n + R"(", "preset": "QRS642", "usbPort": "1-)" +
                 n + R"(", "resetReattachMs": 100, "flash": {"contents": )" + flash + R"(}, "faults": )" +
                 (i < faults.size() ? faults[i] : "[]") + "}";
    }
    const std::string path = File(name);
    std::ofstream(path) << R"({"devices": [)" << devices << "]}";
    return path;
  }
  std::string Older() {
    test::WriteFile(File("older.bin"), test::OlderFlash13());
    return File("older.bin");
  }
};

// Every write attempt fails on its second chunk: the flash is left changed.
constexpr const char* kWritesFail = R"([{"kind": "failCommand", "prefix": "df 00", "nth": 1, "count": 2},
                                        {"kind": "failCommand", "prefix": "df 01", "nth": 2}])";

TEST_F(FleetProcessTest, UpdateAllTakesEachBridgeThatNeedsItWithItsOwnBackup) {
  const std::string machine = Machine("three.json", {Older(), "embedded", Older()});
  const auto run = Cli({"update", "--all", "--yes", "--json", "--emulate", machine});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto lines = JsonLines(run.out);
  ASSERT_FALSE(lines.empty());
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i]["event"], "progress") << lines[i];
  const nlohmann::json& result = lines.back();
  EXPECT_EQ(result["outcome"], "success");
  std::map<std::string, std::string> outcomes;
  std::vector<std::string> backups;
  for (const auto& record : result["results"]) {
    outcomes[record["path"]] = record["outcome"];
    if (record["outcome"] == "updated") {
      EXPECT_EQ(record["versionAfter"], "Ver 67.01.00");
      EXPECT_EQ(record["pathAfter"], record["path"]);
      backups.push_back(record["backup"]);
      EXPECT_EQ(test::ReadFile(backups.back()), test::OlderFlash13()) << backups.back();
    }
  }
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                          {"/dev/sg1", "updated"}, {"/dev/sg2", "already-updated"}, {"/dev/sg3", "updated"}}));
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_NE(backups[0], backups[1]);
  const auto people = Cli({"update", "--all", "--yes", "--emulate", machine});
  EXPECT_EQ(people.exitCode, 0);
  EXPECT_TRUE(Contains(people.out, "The bridge is back at /dev/sg1.\n")) << people.out;
  EXPECT_TRUE(Contains(people.out, "The bridge is back at /dev/sg3.\n")) << people.out;
  EXPECT_TRUE(Contains(people.out, "DEVICE    ID       BEFORE        AFTER         OUTCOME          BACKUP\n"))
      << people.out;
  EXPECT_TRUE(Contains(people.out, "\n/dev/sg1  usb:1-1  Ver 67.01.00  Ver 67.01.00  updated          /"))
      << people.out;
  EXPECT_TRUE(Contains(people.out, ".bin\n/dev/sg2  usb:1-2  -             -             already-updated  -\n"
                                   "/dev/sg3  usb:1-3  Ver 67.01.00  Ver 67.01.00  updated          /"))
      << people.out;
}

// Whatever made one write fail (a hub, the power) may make the next fail
// too: after a failure that changed a flash, the rest are left alone.
TEST_F(FleetProcessTest, UpdateAllStopsAfterAFailedWriteAndSaysWhatItLeft) {
  const std::string machine = Machine("failing.json", {Older(), Older()}, {kWritesFail});
  const auto run = Cli({"update", "--all", "--yes", "--json", "--emulate", machine});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  nlohmann::json result = LastJsonLine(run.out);
  EXPECT_EQ(result["outcome"], "failure");
  ASSERT_EQ(result["results"].size(), 2u);
  EXPECT_EQ(result["results"][0]["outcome"], "failed");
  EXPECT_EQ(result["results"][1]["outcome"], "not-attempted");
  EXPECT_TRUE(Contains(run.err, "qfwupdate-cli restore --device /dev/sg1 ")) << run.err;
}

TEST_F(FleetProcessTest, ABridgeOfAFamilyWithoutAnImageIsNoImageAndNothingToDo) {
  const std::string machine = File("qrs641.json");
  std::ofstream(machine) << R"({"devices": [{"path": "/dev/sg1", "preset": "QRS641"}]})";
  const auto list = Cli({"list", "--json", "--emulate", machine});
  EXPECT_EQ(LastJsonLine(list.out)["devices"][0]["state"], "no-image");
  const auto all = Cli({"update", "--all", "--yes", "--json", "--emulate", machine, "--trace", File("all.txt")});
  EXPECT_EQ(all.exitCode, 2) << all.out << all.err;
  EXPECT_EQ(LastJsonLine(all.out)["results"][0]["outcome"], "no-image");
  const auto one = Cli({"update", "--yes", "--json", "--emulate", machine});
  EXPECT_EQ(one.exitCode, 1);
  nlohmann::json error = LastJsonLine(one.out)["error"];
  EXPECT_EQ(error["code"], "refused");
  EXPECT_TRUE(Contains(error["message"], "Nothing was written.")) << error;
  EXPECT_FALSE(Contains(test::Slurp(File("all.txt")), "\nout df 0")) << "no block write";
}

TEST_F(FleetProcessTest, VerifyComparesTheFlashWithWhatAnUpdateWouldWriteWithoutWriting) {
  const std::string older = Older();
  ASSERT_EQ(Cli({"update", "--yes", "--emulate", Scenario("older.json", older), "--dump-flash", File("after.bin")})
                .exitCode,
            0);
  Bytes flipped = test::ReadFile(File("after.bin"));
  flipped[0x1234] ^= 0x10;
  test::WriteFile(File("flipped.bin"), flipped);
  struct Case {
    const char* contents;
    int exitCode;
    const char* says;
  };
  const std::vector<Case> cases{
      // The device kept its own configuration byte: that is what an update writes.
      {"after.bin", 0, "/dev/sg1: the flash holds what an update would write (FW6701 (67.01)"},
      {"older.bin", 1, " bytes, first at 0x0100 0x0101 "},
      // The controller reports the image's version: its code is another build of it.
      {"flipped.bin", 1, "in 1 bytes, first at 0x1234; the flash holds another build of 67.01.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    const Bytes before = test::ReadFile(File(c.contents));
    const std::string scenario = Scenario("verify.json", File(c.contents));
    const auto run = Cli({"verify", "--emulate", scenario, "--dump-flash", File("verified.bin")});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, c.says)) << run.out;
    EXPECT_EQ(test::ReadFile(File("verified.bin")), before) << "verify wrote to the flash";
    std::filesystem::remove(File("verified.bin"));
  }
  const auto json = Cli({"verify", "-d", "/dev/sg1", "--json", "--emulate", Scenario("v.json", File("flipped.bin"))});
  nlohmann::json result = LastJsonLine(json.out)["results"][0];
  EXPECT_EQ(result["outcome"], "different");
  EXPECT_EQ(result["firstDifferences"], nlohmann::json::array({0x1234}));
  EXPECT_EQ(result["flashDifference"], "the flash holds another build of 67.01");
  EXPECT_EQ(result["comparedBytes"], kImageSize13);
}

TEST_F(FleetProcessTest, HistoryKeepsEveryJobThatTriedToChangeABridge) {
  const std::string older = Older();
  ASSERT_EQ(Cli({"update", "--yes", "--emulate", Scenario("ok.json", older), "--backup", File("ok.bin")}).exitCode, 0);
  ASSERT_EQ(Cli({"update", "--yes", "--emulate", Scenario("bad.json", older, kWritesFail), "--backup",
                 File("bad.bin")})
                .exitCode,
            1);
  // Nothing to do is no job on the bridge.
  ASSERT_EQ(Cli({"update", "--yes", "--emulate", std::string(QFW_SCENARIO_DIR) + "/already-updated.json"}).exitCode,
            2);
  const fs::path log = folder_ / "state" / "qfwupdate" / "emulated" / "history.jsonl";
  const std::string logged = test::Slurp(log);

  const auto history = Cli({"history", "--json", "--emulate", Scenario("ok.json", older)});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  nlohmann::json entries = LastJsonLine(history.out)["entries"];
  ASSERT_EQ(entries.size(), 2u) << entries;
  EXPECT_EQ(entries[0]["outcome"], "updated");
  EXPECT_EQ(entries[0]["backup"], File("ok.bin"));
  EXPECT_EQ(entries[0]["versionBefore"], "Ver 67.01.00");
  EXPECT_EQ(entries[0]["versionAfter"], "Ver 67.01.00");
  EXPECT_EQ(entries[0]["id"], "usb:emulated-sg1");
  EXPECT_EQ(entries[1]["outcome"], "failed");
  EXPECT_EQ(entries[1]["versionAfter"], nullptr);
  EXPECT_EQ(entries[1]["message"], "the firmware image could not be written and verified.");

  // A line spoilt by hand (or cut short by a full disk) is skipped; the log
  // is only ever appended to.
  std::ofstream(log, std::ios::app) << "{\"time\": \"garbled";
  ASSERT_EQ(Cli({"update", "--yes", "--emulate", Scenario("ok.json", older), "--backup", File("ok2.bin")}).exitCode,
            0);
  EXPECT_TRUE(test::Slurp(log).starts_with(logged + "{\"time\": \"garbled\n"));
  const auto people = Cli({"history", "--emulate", Scenario("ok.json", older)});
  EXPECT_EQ(people.exitCode, 0);
  EXPECT_EQ(people.err, "qfwupdate-cli: " + log.string() + ", line 3: not a history entry; skipped\n");
  EXPECT_TRUE(Contains(people.out, "TIME                  COMMAND  ID                BEFORE        AFTER         OUTCOME")) << people.out;
  EXPECT_EQ(std::ranges::count(people.out, '\n'), 4) << people.out;  // the heading and three jobs
  EXPECT_TRUE(Contains(people.out, " failed   " + File("bad.bin") + "\n")) << people.out;
}

// A scenario may keep an emulated flash in a file from one run to the next,
// as a real bridge keeps its flash: the second update finds nothing to do.
TEST_F(FleetProcessTest, AFlashKeptInAFileOutlivesTheRun) {
  const std::string scenario = File("kept.json");
  std::ofstream(scenario) << R"({"devices": [{"path": "/dev/sg1", "preset": "QRS642", "resetReattachMs": 100,
    "flash": {"contents": {"file": ")" << Older() << R"("}, "keptIn": "kept.bin"}}]})";
  EXPECT_EQ(Cli({"list", "--emulate", scenario}).exitCode, 0);
  EXPECT_EQ(test::ReadFile(File("kept.bin")), test::OlderFlash13()) << "a run that writes nothing keeps it as it was";
  ASSERT_EQ(Cli({"update", "--all", "--yes", "--emulate", scenario}).exitCode, 0);
  const Bytes updated = test::ReadFile(File("kept.bin"));
  EXPECT_NE(updated, test::OlderFlash13());
  EXPECT_EQ(Cli({"update", "--all", "--yes", "--emulate", scenario}).exitCode, 2);
  EXPECT_EQ(Cli({"verify", "--emulate", scenario}).exitCode, 0);
  EXPECT_EQ(test::ReadFile(File("kept.bin")), updated);
  EXPECT_EQ(test::ReadFile(File("older.bin")), test::OlderFlash13()) << "the scenario's own contents stay";
}

}  // namespace
}  // namespace qfw::cli
