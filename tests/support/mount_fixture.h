#pragma once
// A sysfs tree in which /dev/sg1 leads to disk sdb with partitions sdb1 and
// sdb2, and a mount table, under root: what the mounted-disk check reads in
// place of the machine's.

#include <filesystem>
#include <fstream>
#include <string>

namespace qfw::test {

inline void WriteMountFixture(const std::filesystem::path& root, const std::string& mounts) {
  namespace fs = std::filesystem;
  const fs::path disk = root / "sys/class/scsi_generic/sg1/device/block/sdb";
  for (const char* partition : {"sdb1", "sdb2"}) {
    fs::create_directories(disk / partition);
    std::ofstream(disk / partition / "partition") << "1\n";
  }
  fs::create_directories(disk / "holders");
  std::ofstream(root / "mounts") << mounts;
}

}  // namespace qfw::test
