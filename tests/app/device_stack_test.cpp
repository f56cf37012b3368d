// The device stack hands a program its hot-plug events, whichever machine
// they come from: an emulated machine's, a test machine's own, or none.

#include "app/device_stack.h"

#include <gtest/gtest.h>

#include <string>

#include "device/commands.h"
#include "device/transport.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_device_events.h"
#include "tests/support/scripted_pass_through.h"
#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

using namespace std::chrono_literals;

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
  EXPECT_EQ(&stack.Events(), &events) << "one source for the whole run";
  EXPECT_FALSE(events.Next());
  Transport transport(stack.Driver());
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
  MachineDevices withEvents{driver, discovery, &own};
  DeviceStack stack({.machine = &withEvents, .lockFolder = lockFolder_.Path()}, host_.clock, host_.debug);
  EXPECT_EQ(&stack.Events(), &own);

  MachineDevices withoutEvents{driver, discovery};
  DeviceStack silent({.machine = &withoutEvents, .lockFolder = lockFolder_.Path()}, host_.clock, host_.debug);
  EXPECT_TRUE(silent.Events().Silent());
  const auto before = host_.clock.Now();
  silent.Events().WaitForEvent(1s);
  EXPECT_EQ(host_.clock.Now() - before, kDeviceEventPoll) << "a pause, after which the caller looks again";
  EXPECT_FALSE(silent.Events().Next());
}

}  // namespace
}  // namespace qfw
