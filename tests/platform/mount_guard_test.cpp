// The check that a bridge's disk is not in use before a write, on a sysfs
// tree, mount and swap tables made by the test and block devices whose
// exclusive open it scripts: /dev/sg1 is disk sdb with partitions sdb1 and
// sdb2.

#include "platform/mount_guard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/bridge_block_devices.h"
#include "platform/swap_table.h"
#include "tests/support/mount_fixture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/scripted_block_devices.h"

namespace qfw {
namespace {

using Names = std::vector<std::string>;

// Each test builds a sysfs tree plus mount and swap tables inside a temporary folder, scripts the
// answers to exclusive opens, and runs CheckBridgeMounts through roots_ so that no real system
// file is read. BridgeBlockDevices turns a generic SCSI node into its disk, partitions and stacked
// holders. The check matches those names against the tables and the scripted claims, then sorts
// what it finds into mounted, swaps, claimed and problems. MountRefusalText turns a check into the
// message shown, and the tests check that it names every finding. ParseMountTable and
// ParseSwapTable decode the octal escapes the kernel writes, such as \040 for a space.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The refusal must carry this phrase right after a claimed node, as "/dev/sdb: in use by the
// kernel ...".
constexpr const char* kKernelHolds = "in use by the kernel (a file system, RAID, device-mapper, ZFS or swap)";
constexpr const char* kSwapHeading = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";

// A scripted answer for a node the kernel holds; a claimed answer carries no detail text.
const BlockDeviceProbe kClaimed{BlockDeviceUse::Claimed, {}};

class MountGuardTest : public testing::Test {
 protected:
  // The fixture is rewritten with these mounts on every call, so a case sees only its own table;
  // the default node /dev/sg1 leads to disk sdb.
  MountCheck Check(const std::string& mounts, const std::string& path = "/dev/sg1") {
    test::WriteMountFixture(folder_.Path(), mounts);
    return CheckBridgeMounts(path, roots_, claims_);
  }
  // sdb2 carries a device-mapper device named vault.
  void AddMapperHolder() {
    // A holders entry under sdb2 makes dm-0 stacked on it, and dm/name gives it the mapper name
    // vault.
    const auto sys = folder_ / "sys";
    std::filesystem::create_directories(sys / "class/scsi_generic/sg1/device/block/sdb/sdb2/holders/dm-0");
    std::filesystem::create_directories(sys / "class/block/dm-0/dm");
    std::ofstream(sys / "class/block/dm-0/dm/name") << "vault\n";
  }

  test::TemporaryFolder folder_;
  MountRoots roots_{folder_ / "sys", folder_ / "mounts", folder_ / "swaps"};
  // This records each node it is asked to open in probed and answers from the answers map.
  qfw::test::ScriptedBlockDevices claims_;
};

TEST_F(MountGuardTest, FindsTheBridgesDiskPartitionsAndStackedDevices) {
  test::WriteMountFixture(folder_.Path(), "");
  AddMapperHolder();
  const BridgeBlockDeviceTree tree = BridgeBlockDevices("/dev/sg1", roots_.sysfs);
  // The expected order is the disk, then its partitions, then each holder followed by its mapper
  // name.
  EXPECT_EQ(tree.names, (Names{"sdb", "sdb1", "sdb2", "dm-0", "mapper/vault"}));
  ASSERT_EQ(tree.disks.size(), 1u);
  EXPECT_EQ(tree.disks[0].name, "sdb");
  EXPECT_EQ(tree.disks[0].partitions, (Names{"sdb1", "sdb2"}));
  EXPECT_TRUE(tree.unreadable.empty());
  // A node that sysfs does not list yields no names rather than an error.
  EXPECT_TRUE(BridgeBlockDevices("/dev/sg7", roots_.sysfs).names.empty());
}

TEST_F(MountGuardTest, TheCdromOfABridgeLeadsToItsDiskToo) {
  // As sysfs has it: sg3 links to the CD-ROM unit 6:0:0:1 of host6, whose
  // unit 6:0:0:0 is disk sdb.
  namespace fs = std::filesystem;
  const fs::path host = folder_ / "sys/devices/usb1/1-1/1-1:1.0/host6";
  fs::create_directories(host / "target6:0:0/6:0:0:0/block/sdb/sdb1");
  // The partition file is what marks sdb1 as a partition of sdb.
  std::ofstream(host / "target6:0:0/6:0:0:0/block/sdb/sdb1/partition") << "1\n";
  fs::create_directories(host / "target6:0:0/6:0:0:1/block/sr0");
  fs::create_directories(folder_ / "sys/class/scsi_generic/sg3");
  fs::create_directory_symlink("../../../devices/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:1",
                               folder_ / "sys/class/scsi_generic/sg3/device");
  // sg3 points at CD-ROM unit 6:0:0:1, yet the result also holds sdb and sdb1 from unit 6:0:0:0 of
  // the same host.
  EXPECT_EQ(BridgeBlockDevices("/dev/sg3", roots_.sysfs).names, (Names{"sdb", "sdb1", "sr0"}));
  std::ofstream(roots_.mounts) << "/dev/sdb1 /media/usb ext4 rw 0 0\n";
  EXPECT_EQ(CheckBridgeMounts("/dev/sg3", roots_, claims_).mounted.size(), 1u);
  // Every block device of the bridge is opened exclusively: partitions
  // before their disk, and the CD-ROM's too.
  EXPECT_EQ(claims_.probed, (Names{"sdb1", "sdb", "sr0"}));
}

// What the tables and the exclusive opens say, and what the check makes of
// it. The scripted claims are those the kernel gives: a claimed partition
// makes its disk claimed too.
TEST_F(MountGuardTest, DecidesFromTheTablesAndTheExclusiveOpens) {
  struct Case {
    const char* name;
    std::string mounts;
    std::string swaps;
    std::map<std::string, BlockDeviceProbe> answers;
    // Only the sources are compared, so a case needs no mount targets.
    Names mounted;   // their sources
    Names swapAreas;
    Names claimed;
    // This is a count and not the texts, because the texts come from the scripted details.
    std::size_t problems;
  };
  // A claim that a mount or swap entry explains is not listed again under claimed; a claim with no
  // table entry to explain it, such as a ZFS pool or a btrfs member mounted through sdc, is
  // listed. Sources like /dev/sdb10 or a bare sdb1 are whole names of other things and do not
  // match.
  const Case cases[] = {
      {"nothing on the disk in use", "/dev/sda1 / ext4 rw 0 0\n", kSwapHeading, {}, {}, {}, {}, 0},
      {"lookalike names are other disks", "/dev/sdb10 /x ext4 rw 0 0\nsdb1 /y tmpfs rw 0 0\n",
       std::string(kSwapHeading) + "/dev/sdb22 partition 1024 0 -2\n", {}, {}, {}, {}, 0},
      {"a mounted partition explains its claims", "/dev/sdb1 /media/usb ext4 rw 0 0\n", "",
       {{"sdb1", kClaimed}, {"sdb", kClaimed}}, {"/dev/sdb1"}, {}, {}, 0},
      {"a ZFS pool member: the mount names the pool", "tank/data /tank/data zfs rw,xattr 0 0\n", "",
       {{"sdb1", kClaimed}, {"sdb", kClaimed}}, {}, {}, {"/dev/sdb1"}, 0},
      {"a btrfs RAID1 member mounted through the other member", "/dev/sdc /srv/pool btrfs rw 0 0\n", "",
       {{"sdb2", kClaimed}, {"sdb", kClaimed}}, {}, {}, {"/dev/sdb2"}, 0},
      {"a swap partition", "", std::string(kSwapHeading) + "/dev/sdb2 partition 1048572 0 -2\n",
       {{"sdb2", kClaimed}, {"sdb", kClaimed}}, {}, {"/dev/sdb2"}, {}, 0},
      {"the swap table alone is enough", "", std::string(kSwapHeading) + "/dev/sdb2 partition 1048572 0 -2\n", {},
       {}, {"/dev/sdb2"}, {}, 0},
      {"a whole disk the kernel holds (md)", "", "", {{"sdb", kClaimed}}, {}, {}, {"/dev/sdb"}, 0},
      {"a node that cannot be judged",
       "",
       "",
       {{"sdb2", {BlockDeviceUse::Unknown, "there is no node /dev/sdb2"}}},
       {},
       {},
       {},
       1},
      {"in use and not judged: both are told",
       "/dev/sdb1 /media/usb ext4 rw 0 0\n",
       "",
       {{"sdb1", kClaimed}, {"sdb2", {BlockDeviceUse::Unknown, "no permission to open /dev/sdb2 (run as root)"}}},
       {"/dev/sdb1"},
       {},
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers and the swap table are replaced for every case, so no claim carries over from
    // the case before.
    claims_.answers = c.answers;
    std::ofstream(roots_.swaps) << c.swaps;
    const MountCheck check = Check(c.mounts);
    Names mounted;
    for (const MountEntry& entry : check.mounted) mounted.push_back(entry.source);
    EXPECT_EQ(mounted, c.mounted);
    EXPECT_EQ(check.swaps, c.swapAreas);
    EXPECT_EQ(check.claimed, c.claimed);
    EXPECT_EQ(check.problems.size(), c.problems);
    // Clear() holds only when all four lists are empty; a problem alone is enough to make the
    // check not clear.
    const bool clear = c.mounted.empty() && c.swapAreas.empty() && c.claimed.empty() && c.problems == 0;
    EXPECT_EQ(check.Clear(), clear);
    if (clear) continue;
    const std::string text = MountRefusalText("/dev/sg1", check);
    EXPECT_TRUE(Contains(text, "--force")) << text;
    for (const std::string& node : c.claimed) EXPECT_TRUE(Contains(text, node + ": " + kKernelHolds)) << text;
    for (const std::string& area : c.swapAreas) EXPECT_TRUE(Contains(text, area + ": a swap area")) << text;
    // Each problem must stand on its own line, indented by two spaces.
    for (const std::string& problem : check.problems) EXPECT_TRUE(Contains(text, "  " + problem + "\n")) << text;
  }
}

TEST_F(MountGuardTest, TheRefusalNamesWhereTheFileSystemIsMountedAndHowToUnmountIt) {
  const MountCheck check = Check(
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /media/my\\040disk vfat rw,nosuid 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n");
  ASSERT_EQ(check.mounted.size(), 1u);
  EXPECT_EQ(check.mounted[0].target, "/media/my disk");
  const std::string text = MountRefusalText("/dev/sg1", check);
  EXPECT_TRUE(Contains(text, "The disk behind /dev/sg1 is in use:\n  /dev/sdb1 on /media/my disk: a mounted file "
                             "system (vfat)\n"))
      << text;
  EXPECT_TRUE(Contains(text, "umount '/media/my disk'")) << text;
}

TEST_F(MountGuardTest, TheWholeDiskAndMapperDevicesCountToo) {
  AddMapperHolder();
  // The mounted entries follow the order of the mount table, so the mapper mount comes second.
  const MountCheck check = Check("/dev/sdb /mnt/raw ext4 rw 0 0\n/dev/mapper/vault /srv ext4 rw 0 0\n");
  ASSERT_EQ(check.mounted.size(), 2u);
  EXPECT_EQ(check.mounted[1].target, "/srv");
}

// Mounts and swap areas named by a link (by UUID, by label, a mapper link)
// count where the link leads: to a device of the bridge's disk, or not.
TEST_F(MountGuardTest, LinksCountWhereTheyLead) {
  namespace fs = std::filesystem;
  // Setting the dev root makes links resolve inside the folder, where the nodes are plain empty
  // files.
  roots_.dev = folder_ / "dev";
  fs::create_directories(roots_.dev / "disk/by-uuid");
  for (const char* node : {"sdb1", "sdb2", "sda1"}) std::ofstream(roots_.dev / node) << "";
  const auto link = [&](const std::string& name, const std::string& target) {
    fs::create_symlink(target, roots_.dev / "disk/by-uuid" / name);
    return (roots_.dev / "disk/by-uuid" / name).string();
  };
  const std::string toSdb1 = link("0a1b", "../../sdb1");
  const std::string toSdb2 = link("2c3d", "../../sdb2");
  const std::string toSda1 = link("4e5f", "../../sda1");
  const std::string nowhere = link("6a7b", "../../sdz9");
  std::ofstream(roots_.swaps) << kSwapHeading << toSdb2 << " partition 1048572 0 -2\n";
  const MountCheck check =
      Check(toSdb1 + " /media/usb ext4 rw 0 0\n" + toSda1 + " / ext4 rw 0 0\n" + nowhere + " /x ext4 rw 0 0\n");
  ASSERT_EQ(check.mounted.size(), 1u);
  EXPECT_EQ(check.mounted[0].source, toSdb1);
  EXPECT_EQ(check.swaps, Names{toSdb2});
  EXPECT_TRUE(check.problems.empty());
}

TEST_F(MountGuardTest, ANodeWithoutADiskHasNothingInUse) {
  std::filesystem::create_directories(folder_ / "sys/class/scsi_generic/sg7/device");
  // sg7 has a device folder but no block disk, so nothing is probed and the mount of sdb1 is
  // ignored.
  EXPECT_TRUE(Check("/dev/sdb1 /media ext4 rw 0 0\n", "/dev/sg7").Clear());
  EXPECT_TRUE(claims_.probed.empty());
}

TEST_F(MountGuardTest, WhatCannotBeReadIsNotClear) {
  // A path sysfs does not know: nothing tells which disk it leads to.
  const MountCheck unknownPath = Check("", "/dev/disk/by-path/no-such-link");
  EXPECT_FALSE(unknownPath.Clear());
  // An unknown path is neither clear nor in use, and the refusal then says it cannot tell.
  EXPECT_FALSE(unknownPath.InUse());
  EXPECT_TRUE(Contains(MountRefusalText("/dev/disk/by-path/no-such-link", unknownPath),
                       "Cannot tell whether the disk behind /dev/disk/by-path/no-such-link is in use:\n"));
  // The mount table cannot be read.
  roots_.mounts = folder_ / "no-such-table";
  // A mount table that cannot be read becomes a problem that names the path.
  EXPECT_EQ(CheckBridgeMounts("/dev/sg1", roots_, claims_).problems,
            Names{"cannot read the table of mounted file systems " + roots_.mounts.string()});
  // A kernel without swap has no swap table: that is no problem.
  roots_.mounts = folder_ / "mounts";
  roots_.swaps = folder_ / "no-swap-table";
  // A missing swap table counts as no swap, not as a problem.
  EXPECT_TRUE(CheckBridgeMounts("/dev/sg1", roots_, claims_).Clear());
}

TEST(MountTableTest, SkipsLinesWithoutTheThreeFirstFields) {
  // The empty line and "/dev/sdc1 /a", which has no type, are skipped; \011 decodes to a tab.
  const auto entries = ParseMountTable("\n/dev/sdc1 /a\n/dev/sdc2 /b\\011c xfs rw 0 0\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].target, "/b\tc");
}

TEST(SwapTableTest, TakesTheAreasBelowTheHeading) {
  // Runs of spaces and tabs separate the fields, \040 becomes a space in the file name, and the
  // one-field line "broken" is dropped.
  EXPECT_EQ(ParseSwapTable(std::string(kSwapHeading) +
                           "/dev/sdb2                               partition\t2097148\t\t0\t\t-2\n"
                           "/swap\\040file                            file\t\t1024\t\t0\t\t-3\n"
                           "broken\n"),
            (Names{"/dev/sdb2", "/swap file"}));
  EXPECT_TRUE(ParseSwapTable(kSwapHeading).empty());
}

}  // namespace
}  // namespace qfw
