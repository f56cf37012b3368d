// The device stack hands a program its hot-plug events, whichever machine
// they come from: an emulated machine's, a test machine's own, or none.

#include "app/device_stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/emulated_session_locks.h"
#include "device/commands.h"
#include "device/locking_pass_through.h"
#include "platform/lock_folder.h"
#include "device/transport.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_device_events.h"
#include "tests/support/scripted_pass_through.h"
#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

using namespace std::chrono_literals;

// Discovery that finds no disks and no cdroms, for machines whose devices are not under test.
class NoDevices final : public DeviceDiscovery {
 public:
  std::vector<std::string> FindUsbDiskPaths() override { return {}; }
  std::vector<std::string> FindUsbCdromPaths() override { return {}; }
};

class DeviceStackEventsTest : public testing::Test {
 protected:
  test::TemporaryFolder lockFolder_;
  test::FakeHost host_;
};

TEST_F(DeviceStackEventsTest, AnEmulatedBridgesResetIsARemovalOfItsPath) {
  DeviceStack stack({.scenario = std::string(QFW_SCENARIO_DIR) + "/default.json", .lockFolder = lockFolder_.Path()},
                    host_.clock, host_.debug);
  DeviceEvents& events = stack.Events();
  // Events() returns the same object on every call, so events queued earlier are not lost to a new
  // source.
  EXPECT_EQ(&stack.Events(), &events) << "one source for the whole run";
  // Nothing has happened yet, so the queue starts empty.
  EXPECT_FALSE(events.Next());
  Transport transport(stack.Driver());
  // A reset sent through the driver unplugs the emulated bridge, which queues a removal event for
  // its path.
  ASSERT_TRUE(CmdDeviceReset(transport, "/dev/sg1"));
  const auto event = events.Next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->code, kDeviceRemoveComplete);
  EXPECT_EQ(event->node, "/dev/sg1");
}

TEST_F(DeviceStackEventsTest, ATestMachineBringsItsOwnEventsOrNone) {
  test::ScriptedPassThrough driver;
  NoDevices discovery;
  test::ScriptedDeviceEvents own(host_.clock);
  // The third member points at the machine's own event source, which the stack hands out
  // unchanged.
  MachineDevices withEvents{driver, discovery, &own};
  DeviceStack stack({.machine = &withEvents, .lockFolder = lockFolder_.Path()}, host_.clock, host_.debug);
  EXPECT_EQ(&stack.Events(), &own);

  // Without that member, the stack supplies a source that reports itself as Silent.
  MachineDevices withoutEvents{driver, discovery};
  DeviceStack silent({.machine = &withoutEvents, .lockFolder = lockFolder_.Path()}, host_.clock, host_.debug);
  EXPECT_TRUE(silent.Events().Silent());
  const auto before = host_.clock.Now();
  silent.Events().WaitForEvent(1s);
  // The fake clock moves on by exactly kDeviceEventPoll for the 1s limit given, and no event
  // follows.
  EXPECT_EQ(host_.clock.Now() - before, kDeviceEventPoll) << "a pause, after which the caller looks again";
  EXPECT_FALSE(silent.Events().Next());
}

// Emulated bridges are named alike in every scenario; two emulated
// sessions of different scenarios, and a real bridge at the emulated name,
// never share a lock. The same scenario is the same machine: its sessions do.
TEST_F(DeviceStackEventsTest, EmulatedSessionsOfDifferentScenariosDoNotShareLocks) {
  const std::string scenarios = QFW_SCENARIO_DIR;
  const auto stackOf = [&](const std::string& scenario) {
    // Every stack here shares one lock folder and the holder name "first", so only the scenario
    // tells them apart.
    return std::make_unique<DeviceStack>(
        DeviceStackOptions{.scenario = scenarios + "/" + scenario, .lockFolder = lockFolder_.Path(), .holder = "first"},
        host_.clock, host_.debug);
  };
  const auto first = stackOf("default.json");
  // Keeps the first stack's locking session open until the end of the test, so the lock taken by
  // CmdModeLeave below is not released.
  const LockSession holding(first->Locking());
  Transport firstTransport(first->Driver());
  ASSERT_TRUE(CmdModeLeave(firstTransport, "/dev/sg1"));  // the lock of its /dev/sg1 is held from here

  const auto other = stackOf("two-bridges.json");
  Transport otherTransport(other->Driver());
  // Same path and lock folder, but a different scenario file, so the lock names differ and this
  // succeeds.
  EXPECT_TRUE(CmdModeLeave(otherTransport, "/dev/sg1")) << "another scenario is another machine";

  LockFolder real(lockFolder_.Path(), "a real run");
  // Another holder on the same folder can take the name a real /dev/sg1 bridge would use, so
  // emulated locks do not use that name.
  EXPECT_TRUE(real.TryLock("usb-emulated-sg1").lease) << "a real bridge's lock is not an emulated one's";

  const auto same = stackOf("default.json");
  Transport sameTransport(same->Driver());
  // The same scenario builds the same lock name, which the first stack still holds, so the command
  // is refused.
  EXPECT_FALSE(CmdModeLeave(sameTransport, "/dev/sg1")) << "the same scenario is the same machine";
}

TEST(EmulatedSessionPrefixTest, NamesTheUserAndTheScenarioFile) {
  const std::string a = EmulatedSessionPrefix("/srv/a.json", 1000);
  EXPECT_TRUE(a.starts_with("emulated-u1000-")) << a;
  // "/srv/./a.json" and "/srv/a.json" give one prefix, so the path is normalised before it is
  // used. The user id and the file name each change it.
  EXPECT_EQ(a, EmulatedSessionPrefix("/srv/./a.json", 1000));
  EXPECT_NE(a, EmulatedSessionPrefix("/srv/b.json", 1000));
  EXPECT_NE(a, EmulatedSessionPrefix("/srv/a.json", 1001));
}

}  // namespace
}  // namespace qfw
