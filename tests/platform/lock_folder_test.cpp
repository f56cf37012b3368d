// Bridge locks as files in a shared folder: exclusive between programs,
// naming their holder, free again when the holder goes, and never a link
// followed or a file that is not a lock file used.

#include "platform/lock_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LockFolderTest : public testing::Test {
 protected:
  test::TemporaryFolder folder_;
  LockFolder window_{folder_.Path(), "qfwupdate (pid 100)"};
  LockFolder terminal_{folder_.Path(), "qfwupdate-cli (pid 200)"};
};

TEST_F(LockFolderTest, OneHolderAtATimeAndTheOthersLearnWho) {
  LockAttempt first = window_.TryLock("usb-1-2");
  ASSERT_TRUE(first.lease) << first.error;
  const fs::path file = window_.FileOf("usb-1-2");
  EXPECT_EQ(file, folder_.Path() / "qfwupdate-usb-1-2.lock");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0666));

  const LockAttempt second = terminal_.TryLock("usb-1-2");
  EXPECT_FALSE(second.lease);
  EXPECT_TRUE(second.heldElsewhere);
  EXPECT_EQ(second.holder, "qfwupdate (pid 100)");
  EXPECT_TRUE(terminal_.TryLock("usb-1-3").lease);  // another bridge

  first.lease.reset();
  EXPECT_EQ(Slurp(file), "");
  const LockAttempt third = terminal_.TryLock("usb-1-2");
  ASSERT_TRUE(third.lease);
  EXPECT_EQ(Slurp(file), "qfwupdate-cli (pid 200)");
  EXPECT_TRUE(fs::exists(file));  // lock files stay
}

TEST_F(LockFolderTest, AHolderNameIsShownAsPrintableTextOnly) {
  LockFolder odd(folder_.Path(), "x\033[2J\nrm -rf");
  const LockAttempt held = odd.TryLock("usb-1-2");
  ASSERT_TRUE(held.lease);
  EXPECT_EQ(window_.TryLock("usb-1-2").holder, "x [2J rm -rf");
}

TEST_F(LockFolderTest, PlantedLinksAndStrangeFilesAreRefusedUntouched) {
  const fs::path target = folder_ / "precious";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, window_.FileOf("usb-1-2"));
  const LockAttempt linked = window_.TryLock("usb-1-2");
  EXPECT_FALSE(linked.lease);
  EXPECT_FALSE(linked.heldElsewhere);
  EXPECT_NE(linked.error.find("qfwupdate-usb-1-2.lock"), std::string::npos) << linked.error;
  EXPECT_EQ(Slurp(target), "keep me");

  ASSERT_EQ(::mkfifo(window_.FileOf("usb-1-3").c_str(), 0666), 0);
  const LockAttempt fifo = window_.TryLock("usb-1-3");
  EXPECT_FALSE(fifo.lease);
  EXPECT_NE(fifo.error.find("not a regular file"), std::string::npos) << fifo.error;
}

TEST(LockFolder, AMissingFolderSaysSo) {
  LockFolder nowhere("/nonexistent/qfw-locks", "me");
  const LockAttempt attempt = nowhere.TryLock("usb-1-2");
  EXPECT_FALSE(attempt.lease);
  EXPECT_FALSE(attempt.heldElsewhere);
  EXPECT_NE(attempt.error.find("No such file or directory"), std::string::npos) << attempt.error;
}

}  // namespace
}  // namespace qfw
