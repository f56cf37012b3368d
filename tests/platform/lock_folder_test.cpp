// Bridge locks as files in a shared folder: exclusive between programs,
// naming their holder, free again when the holder goes, and never a link
// followed or a file that is not a lock file used.

#include "platform/lock_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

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

// Whatever another user planted at a lock's name is left as it is, and the
// refusal says what stands there: it is not a program holding the bridge.
TEST_F(LockFolderTest, PlantedThingsAtTheNameAreRefusedUntouchedAndNamed) {
  const fs::path precious = folder_ / "precious";
  std::ofstream(precious) << "keep me";
  // Each plants its thing and says how the refusal names it.
  struct Planted {
    const char* what;
    std::function<std::string(const fs::path&)> plant;
  };
  const auto fifo = [](const fs::path& at) {
    EXPECT_EQ(::mkfifo(at.c_str(), 0666), 0);
    return std::string("is a FIFO");
  };
  const std::vector<Planted> cases{
      {"link to a file", [&](const fs::path& at) { fs::create_symlink(precious, at); return "is a symbolic link"; }},
      {"dangling link", [](const fs::path& at) { fs::create_symlink("/nonexistent/qfw", at); return "is a symbolic link"; }},
      {"link to a device", [](const fs::path& at) { fs::create_symlink("/dev/null", at); return "is a symbolic link"; }},
      {"FIFO", fifo},
      {"folder", [](const fs::path& at) { fs::create_directory(at); return "is a folder"; }},
      {"device node (where this user may make one)",
       [&](const fs::path& at) {
         return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? std::string("is a device node") : fifo(at);
       }},
  };
  int key = 0;
  for (const Planted& planted : cases) {
    SCOPED_TRACE(planted.what);
    const std::string name = "usb-9-" + std::to_string(++key);
    const std::string said = planted.plant(window_.FileOf(name));
    const LockAttempt attempt = window_.TryLock(name);
    EXPECT_FALSE(attempt.lease);
    EXPECT_FALSE(attempt.heldElsewhere);
    EXPECT_NE(attempt.error.find(window_.FileOf(name).string() + " " + said + ", not a lock file"),
              std::string::npos)
        << attempt.error;
  }
  EXPECT_EQ(Slurp(precious), "keep me");
}

TEST(LockFolder, AMissingFolderIsMadeAsTheSharedLockFolderIs) {
  const test::TemporaryFolder parent;
  const fs::path folder = parent / "lock";
  LockFolder locks(folder, "me");
  const LockAttempt attempt = locks.TryLock("usb-1-2");
  EXPECT_TRUE(attempt.lease) << attempt.error;
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms(01777));
}

TEST(LockFolder, AFolderThatCannotBeMadeSaysSo) {
  LockFolder nowhere("/nonexistent/qfw-locks", "me");
  const LockAttempt attempt = nowhere.TryLock("usb-1-2");
  EXPECT_FALSE(attempt.lease);
  EXPECT_FALSE(attempt.heldElsewhere);
  EXPECT_EQ(attempt.error,
            "the lock folder /nonexistent/qfw-locks is missing and cannot be made: No such file or directory");
}

}  // namespace
}  // namespace qfw
