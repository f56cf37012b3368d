// Discovery over sysfs trees built like the kernel's: class links into the
// device hierarchy, SCSI device types and USB interfaces with driver links.

#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/sysfs_discovery.h"
#include "tests/support/sysfs_tree.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;

using test::Node;
using test::SysfsTree;
// The SCSI device types that nodes are built with; only disks and CD-ROMs are listed, so kTape
// stands for a type discovery leaves out.
constexpr int kDisk = test::sysfs::kDisk;
constexpr int kCdrom = test::sysfs::kCdrom;
constexpr int kTape = test::sysfs::kTape;

// One tree to build, with the disk and CD-ROM paths expected back in the exact order discovery
// returns them.
struct DiscoveryCase {
  const char* name;
  std::vector<Node> nodes;
  std::vector<std::string> disks;
  std::vector<std::string> cdroms;
};

// Lets GoogleTest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const DiscoveryCase& c, std::ostream* out) { *out << c.name; }

class SysfsDiscoveryCases : public testing::TestWithParam<DiscoveryCase> {};

// Both lists are compared whole, so an extra, missing or reordered path fails the case.
TEST_P(SysfsDiscoveryCases, ListsUsbMassStorageNodesByClass) {
  const DiscoveryCase& c = GetParam();
  SysfsTree tree;
  for (const Node& node : c.nodes) {
    tree.Add(node);
  }
  SysfsDiscovery discovery(tree.Root(), "/dev");
  EXPECT_EQ(discovery.FindUsbDiskPaths(), c.disks);
  EXPECT_EQ(discovery.FindUsbCdromPaths(), c.cdroms);
}

// A driver name a node can be given; std::nullopt gives a node with no USB interface (the SATA
// cases), and "" gives an interface bound to no driver.
const std::string kUsbStorage = "usb-storage";

// The name generator turns each case's name into the test name, so names must stay valid
// identifiers. In NumericOrder, sg10 is added before sg2 yet must come after it, so the order is
// numeric rather than by string ("sg10" < "sg2" as text); sg1 has no USB driver and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Trees, SysfsDiscoveryCases,
    testing::Values(
        DiscoveryCase{"UsbStick", {{0, kDisk, kUsbStorage}}, {"/dev/sg0"}, {}},
        DiscoveryCase{"UsbCdrom", {{1, kCdrom, kUsbStorage}}, {}, {"/dev/sg1"}},
        DiscoveryCase{"SataDiskNotListed", {{0, kDisk, std::nullopt}}, {}, {}},
        DiscoveryCase{"BridgeWithDiskAndCdromLuns",
                      {{4, kDisk, kUsbStorage, 2, 0}, {5, kCdrom, kUsbStorage, 2, 1}},
                      {"/dev/sg4"},
                      {"/dev/sg5"}},
        DiscoveryCase{"UasDisk", {{2, kDisk, "uas"}}, {"/dev/sg2"}, {}},
        DiscoveryCase{"OtherUsbDriverNotListed", {{2, kDisk, "usbfs"}}, {}, {}},
        DiscoveryCase{"UnboundInterfaceNotListed", {{2, kDisk, ""}}, {}, {}},
        DiscoveryCase{"TapeNotListed", {{3, kTape, kUsbStorage}}, {}, {}},
        DiscoveryCase{"NumericOrder",
                      {{10, kDisk, kUsbStorage, 0}, {2, kDisk, kUsbStorage, 1}, {1, kDisk, std::nullopt, 2},
                       {11, kCdrom, kUsbStorage, 3}, {3, kCdrom, "uas", 4}},
                      {"/dev/sg2", "/dev/sg10"},
                      {"/dev/sg3", "/dev/sg11"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SysfsDiscovery, FollowsTheKernelsDummyHcdLayout) {
  SysfsTree tree;
  const fs::path interface = tree.DummyHcdInterface();
  const fs::path scsiDevice = interface / "host0/target0:0:0/0:0:0:0";
  const fs::path sg = scsiDevice / "scsi_generic/sg0";
  // Values carry the trailing newline as sysfs files do; type 0 is a direct-access disk in SCSI
  // terms.
  SysfsTree::WriteFile(interface / "bInterfaceNumber", "00\n");
  SysfsTree::WriteFile(scsiDevice / "type", "0\n");
  fs::create_directories(sg);
  fs::create_directories(tree.Root() / "bus/usb/drivers/usb-storage");
  // Each relative link climbs exactly to the sysfs root or the SCSI device: six levels from the
  // interface, three from sg0, two from class/scsi_generic.
  fs::create_directory_symlink("../../../../../../bus/usb/drivers/usb-storage", interface / "driver");
  fs::create_directory_symlink("../../../0:0:0:0", sg / "device");
  fs::create_directory_symlink("../../devices/platform/dummy_hcd.0/usb1/1-1/1-1:1.0/host0/target0:0:0/0:0:0:0/"
                               "scsi_generic/sg0",
                               tree.Root() / "class/scsi_generic/sg0");

  SysfsDiscovery discovery(tree.Root(), "/dev");
  EXPECT_EQ(discovery.FindUsbDiskPaths(), std::vector<std::string>{"/dev/sg0"});
}

// A node's path is the configured dev root joined with the class entry's name.
TEST(SysfsDiscovery, PathsUseTheConfiguredDevRoot) {
  SysfsTree tree;
  tree.Add({7, kDisk, kUsbStorage});
  SysfsDiscovery discovery(tree.Root(), "/tmp/fake-dev");
  EXPECT_EQ(discovery.FindUsbDiskPaths(), std::vector<std::string>{"/tmp/fake-dev/sg7"});
}

// sg4's serial ends in a control byte that the expected identity lacks. sg4 and sg5 hang under one
// USB device, so they share one identity.
TEST(SysfsDiscovery, IdentityIsTheUsbPortAndSerialAboveTheNode) {
  SysfsTree tree;
  tree.Add({4, kDisk, kUsbStorage, 2, 0, "QR0001\x07"});
  tree.Add({5, kCdrom, kUsbStorage, 2, 1, "QR0001"});  // the same bridge's second unit
  tree.Add({6, kDisk, kUsbStorage, 3});                // no serial
  tree.Add({1, kDisk, std::nullopt, 4});               // a SATA disk
  SysfsDiscovery discovery(tree.Root(), "/dev");
  EXPECT_EQ(discovery.IdentityOf("/dev/sg4"), (BridgeIdentity{"1-3", "QR0001"}));
  EXPECT_EQ(discovery.IdentityOf("/dev/sg5"), (BridgeIdentity{"1-3", "QR0001"}));
  EXPECT_EQ(discovery.IdentityOf("/dev/sg6"), (BridgeIdentity{"1-4", ""}));
  // In order: not a USB node, no such node, not an sg name, outside the dev root.
  for (const char* path : {"/dev/sg1", "/dev/sg9", "/dev/sda", "/elsewhere/sg4"}) {
    EXPECT_EQ(discovery.IdentityOf(path), std::nullopt) << path;
  }
  // With an identity the key is the port; without one it falls back to the node's file name.
  EXPECT_EQ(BridgeKey(discovery.IdentityOf("/dev/sg4"), "/dev/sg4"), "usb-1-3");
  EXPECT_EQ(BridgeKey(discovery.IdentityOf("/dev/sg1"), "/dev/sg1"), "node-sg1");
}

// The kernel numbers a USB device anew each time it attaches: a node whose
// device left and came back at the same port, with the same serial, is
// another attachment.
TEST(SysfsDiscovery, AttachmentIsTheUsbDevicesBusAndDeviceNumber) {
  SysfsTree tree;
  tree.Add({4, kDisk, kUsbStorage, 2, 0, "QR0001"});
  tree.Add({1, kDisk, std::nullopt, 4});  // a SATA disk
  SysfsDiscovery discovery(tree.Root(), "/dev");
  // The USB device directory the tree creates for sg4, whose port is "1-3".
  const fs::path usbDevice = tree.Root() / "devices/pci0000:00/0000:00:14.0/usb1/1-3";
  // The tree writes no busnum or devnum, so the attachment is unknown rather than guessed.
  EXPECT_EQ(discovery.AttachmentOf("/dev/sg4"), std::nullopt);  // no numbers: unknown
  SysfsTree::WriteFile(usbDevice / "busnum", "1\n");
  SysfsTree::WriteFile(usbDevice / "devnum", "7\n");
  EXPECT_EQ(discovery.AttachmentOf("/dev/sg4"), "1.7");
  // Rewriting devnum alone changes the attachment, which is read again on each call, while the
  // identity stays the same.
  SysfsTree::WriteFile(usbDevice / "devnum", "8\n");
  EXPECT_EQ(discovery.AttachmentOf("/dev/sg4"), "1.8");
  EXPECT_EQ(discovery.IdentityOf("/dev/sg4"), (BridgeIdentity{"1-3", "QR0001"}));
  EXPECT_EQ(discovery.AttachmentOf("/dev/sg1"), std::nullopt);
}

TEST(SysfsDiscovery, MissingSysfsRootGivesEmptyLists) {
  // An absent sysfs root is not an error: both lists come back empty.
  SysfsDiscovery discovery("/nonexistent/qfw-sysfs", "/dev");
  EXPECT_TRUE(discovery.FindUsbDiskPaths().empty());
  EXPECT_TRUE(discovery.FindUsbCdromPaths().empty());
}

TEST(SysfsDiscovery, SkipsForeignEntriesAndBrokenNodes) {
  SysfsTree tree;
  tree.Add({0, kDisk, kUsbStorage});
  tree.Add({1, kDisk, kUsbStorage, 1});
  tree.Add({2, kDisk, kUsbStorage, 2});
  const fs::path classDir = tree.Root() / "class/scsi_generic";
  // Names that are not sg nodes, a dangling class link, an unreadable type.
  fs::create_directories(classDir / "sgx");
  fs::create_directories(classDir / "sg");
  fs::create_directory_symlink("../../devices/gone/sg9", classDir / "sg9");
  // canonical follows the class link to the real device directory, so the type file of the node
  // itself is removed or overwritten. Only sg0 keeps a readable numeric type.
  fs::remove(fs::canonical(classDir / "sg1" / "device") / "type");
  SysfsTree::WriteFile(fs::canonical(classDir / "sg2" / "device") / "type", "disk\n");

  SysfsDiscovery discovery(tree.Root(), "/dev");
  EXPECT_EQ(discovery.FindUsbDiskPaths(), std::vector<std::string>{"/dev/sg0"});
}

}  // namespace
}  // namespace qfw
