// The kernel's answer to an exclusive open: nodes that are not block
// devices are never opened, and a mounted block device of this machine, if
// it has one, is reported held.

#include "platform/linux_block_device_claims.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;

TEST(LinuxBlockDeviceClaims, WhatIsNoBlockDeviceCannotBeJudged) {
  test::TemporaryFolder dev;
  std::ofstream(dev / "sdb") << "a file";
  ASSERT_EQ(::mkfifo((dev / "sdb1").c_str(), 0600), 0);  // opening it would wait for a writer
  fs::create_symlink(dev / "sdb", dev / "sdb2");
  LinuxBlockDeviceClaims claims(dev.Path());
  const struct {
    const char* name;
    std::string detail;
  } cases[] = {
      {"sdb", dev.File("sdb") + " is not a block device"},
      {"sdb1", dev.File("sdb1") + " is not a block device"},
      {"sdb2", dev.File("sdb2") + " is not a block device"},
      {"sdc", "there is no node " + dev.File("sdc")},
  };
  for (const auto& c : cases) {
    const BlockDeviceProbe probe = claims.Probe(c.name);
    EXPECT_EQ(probe.use, BlockDeviceUse::Unknown) << c.name;
    EXPECT_EQ(probe.detail, c.detail);
  }
}

// The source of a mounted file system that is a block device node below
// /dev, such as the root file system's disk.
std::optional<std::string> MountedBlockDevice() {
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string source;
    fields >> source;
    struct stat status {};
    if (source.starts_with("/dev/") && source.find('/', 5) == std::string::npos &&
        ::stat(source.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
      return source.substr(5);
    }
  }
  return std::nullopt;
}

TEST(LinuxBlockDeviceClaims, AMountedDiskIsHeldByTheKernel) {
  const auto name = MountedBlockDevice();
  if (!name) GTEST_SKIP() << "no file system of this machine is mounted from a block device in /dev";
  const BlockDeviceProbe probe = LinuxBlockDeviceClaims().Probe(*name);
  if (probe.use == BlockDeviceUse::Unknown) GTEST_SKIP() << probe.detail;  // not root
  EXPECT_EQ(probe.use, BlockDeviceUse::Claimed) << *name;
}

}  // namespace
}  // namespace qfw
