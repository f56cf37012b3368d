// The candidate list: order, capacity and over-long paths.

#include <gtest/gtest.h>

#include "device/candidate_paths.h"
#include "tests/support/fake_host.h"

namespace qfw {
namespace {

// Hands FindCandidatePaths fixed disk and CD-ROM lists, so each test controls the exact order and
// number of paths.
class ListDiscovery final : public DeviceDiscovery {
 public:
  ListDiscovery(std::vector<std::string> disks, std::vector<std::string> cdroms)
      : disks_(std::move(disks)), cdroms_(std::move(cdroms)) {}
  std::vector<std::string> FindUsbDiskPaths() override { return disks_; }
  std::vector<std::string> FindUsbCdromPaths() override { return cdroms_; }

 private:
  std::vector<std::string> disks_, cdroms_;
};

// Builds prefix0 up to prefix(count-1); with count 12 the last entry is "/dev/sgd11".
std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(CandidatePaths, DisksFirstThenCdroms) {
  ListDiscovery discovery({"/dev/sg0", "/dev/sg2", "/dev/sg5"}, {"/dev/sg1", "/dev/sg4"});
  test::RecordingDebugOutput debug;
  const CandidatePaths result = FindCandidatePaths(discovery, debug);
  // Disk paths come first in their own order, then the CD-ROM paths. diskCount marks where the
  // CD-ROM part begins.
  EXPECT_EQ(result.paths, (std::vector<std::string>{"/dev/sg0", "/dev/sg2", "/dev/sg5", "/dev/sg1", "/dev/sg4"}));
  EXPECT_EQ(result.diskCount, 3u);
  EXPECT_TRUE(debug.lines.empty());
}

TEST(CandidatePaths, NothingPresent) {
  ListDiscovery discovery({}, {});
  test::RecordingDebugOutput debug;
  const CandidatePaths result = FindCandidatePaths(discovery, debug);
  EXPECT_TRUE(result.paths.empty());
  EXPECT_EQ(result.diskCount, 0u);
}

// 12 disks and 7 CD-ROMs make 19 paths. The list stops at kMaxCandidatePaths and keeps all disks
// plus sgc0 to sgc3. The three dropped paths give three debug lines.
TEST(CandidatePaths, StopsAtSixteenAndSaysSo) {
  ListDiscovery discovery(Numbered("/dev/sgd", 12), Numbered("/dev/sgc", 7));
  test::RecordingDebugOutput debug;
  const CandidatePaths result = FindCandidatePaths(discovery, debug);
  ASSERT_EQ(result.paths.size(), kMaxCandidatePaths);
  EXPECT_EQ(result.diskCount, 12u);
  EXPECT_EQ(result.paths[12], "/dev/sgc0");
  EXPECT_EQ(result.paths[15], "/dev/sgc3");
  EXPECT_EQ(debug.lines.size(), 3u);
}

// kEveryCandidate lifts the cap, so all 19 paths stay and nothing is logged.
TEST(CandidatePaths, WithoutALimitEveryPathIsKept) {
  ListDiscovery discovery(Numbered("/dev/sgd", 12), Numbered("/dev/sgc", 7));
  test::RecordingDebugOutput debug;
  const CandidatePaths result = FindCandidatePaths(discovery, debug, kEveryCandidate);
  ASSERT_EQ(result.paths.size(), 19u);
  EXPECT_EQ(result.diskCount, 12u);
  EXPECT_EQ(result.paths[18], "/dev/sgc6");
  EXPECT_TRUE(debug.lines.empty());
}

TEST(CandidatePaths, OverlongPathIsSkippedNotTruncated) {
  // A path of exactly kMaxDevicePathLength is kept. One that is 45 characters longer is dropped
  // whole rather than cut, with one debug line, and diskCount counts only the kept disks.
  const std::string limit(kMaxDevicePathLength, 'a');
  const std::string tooLong(kMaxDevicePathLength + 45, 'b');
  ListDiscovery discovery({tooLong, limit, "/dev/sg1"}, {});
  test::RecordingDebugOutput debug;
  const CandidatePaths result = FindCandidatePaths(discovery, debug);
  EXPECT_EQ(result.paths, (std::vector<std::string>{limit, "/dev/sg1"}));
  EXPECT_EQ(result.diskCount, 2u);
  EXPECT_EQ(debug.lines.size(), 1u);
}

}  // namespace
}  // namespace qfw
