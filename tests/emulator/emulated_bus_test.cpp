// The emulated bus: which paths discovery lists, and how a reset or a
// hot-plug detaches and re-attaches a device with listener calls.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "device/commands.h"
#include "emulator/emulated_device_events.h"
#include "emulator/emulated_discovery.h"
#include "tests/emulator/emulator_fixture.h"

namespace qfw::emu::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Adds a discovery view over the fixture's bus and a log of listener calls.
class BusTest : public EmulatorTest {
 protected:
  // Records each attach as "path +" and each detach as "path -", in the order the bus calls the
  // listener. Tests call it after their Add calls, so events holds only what happens afterwards.
  void Listen() {
    bus.SetListener([this](const std::string& path, bool attached) {
      events.push_back(path + (attached ? " +" : " -"));
    });
  }
  // True when a 40-byte INQUIRY succeeds on the path. Tests use it to probe whether a device is
  // reachable there.
  bool Answers(const std::string& path) {
    std::array<std::uint8_t, 40> data{};
    return Inquiry(t, path, data);
  }

  EmulatedDiscovery discovery{bus};
  Strings events;
};

// The disk list holds attached USB-storage devices of disk class. The CD-ROM list holds
// CD-ROM-class devices and the cdromPath of dual-interface bridges. /dev/sg0 is left out for
// usbStorage false but still answers, while the detached /dev/sg6 does not answer.
TEST_F(BusTest, DiscoveryListsPresentUsbDisksThenCdroms) {
  Add("QRS642", "/dev/sg1");
  Add("QRS641", "/dev/sg2", [](DeviceConfig& c) { c.interfaceClass = InterfaceClass::Cdrom; });
  Add("QRS641", "/dev/sg3", [](DeviceConfig& c) { c.cdromPath = "/dev/sg4"; });
  Add("usb-stick", "/dev/sg5");
  Add("usb-stick", "/dev/sg0", [](DeviceConfig& c) { c.usbStorage = false; });
  Add("QRS642", "/dev/sg6", [](DeviceConfig& c) { c.attached = false; });

  EXPECT_EQ(discovery.FindUsbDiskPaths(), (Strings{"/dev/sg1", "/dev/sg3", "/dev/sg5"}));
  EXPECT_EQ(discovery.FindUsbCdromPaths(), (Strings{"/dev/sg2", "/dev/sg4"}));
  EXPECT_TRUE(Answers("/dev/sg0"));  // not listed, still reachable
  EXPECT_FALSE(Answers("/dev/sg6"));
}

// Mode entered through the CD-ROM path shows on the bridge, and both paths resolve to the same
// bridge object.
TEST_F(BusTest, BothInterfacesReachTheSameController) {
  EmulatedBridge& bridge = Add("QRS641", "/dev/sg2", [](DeviceConfig& c) { c.cdromPath = "/dev/sg3"; });
  ASSERT_TRUE(CmdModeEnter(t, "/dev/sg3"));
  EXPECT_TRUE(bridge.InMode());
  EXPECT_EQ(bus.Find("/dev/sg2"), bus.Find("/dev/sg3"));
}

// Without a configured usbPort, the identity is "emulated-" plus the primary path's last component
// with an empty serial, and the CD-ROM path shares it. An unknown path gives nullopt.
TEST_F(BusTest, DiscoveryNamesEachDeviceByItsPortOnEveryPath) {
  Add("QRS641", "/dev/sg2", [](DeviceConfig& c) { c.cdromPath = "/dev/sg3"; });
  Add("QRS642", "/dev/sg5", [](DeviceConfig& c) {
    c.usbPort = "2-1.4";
    c.usbSerial = "QR42";
  });
  EXPECT_EQ(discovery.IdentityOf("/dev/sg2"), (BridgeIdentity{"emulated-sg2", ""}));
  EXPECT_EQ(discovery.IdentityOf("/dev/sg3"), (BridgeIdentity{"emulated-sg2", ""}));
  EXPECT_EQ(discovery.IdentityOf("/dev/sg5"), (BridgeIdentity{"2-1.4", "QR42"}));
  EXPECT_EQ(discovery.IdentityOf("/dev/sg9"), std::nullopt);
}

// A reset detaches both paths at once, primary first. Polling at 1499 ms adds nothing. At 1500 ms
// the reattach happens on the next access without a Poll, and the listener then reports both paths
// back in the same order. The device returns out of mode.
TEST_F(BusTest, ResetDetachesAndReattachesAfterTheDelay) {
  EmulatedBridge& bridge = Add("QRS642", "/dev/sg1", [](DeviceConfig& c) { c.cdromPath = "/dev/sg2"; });
  Listen();
  ASSERT_TRUE(CmdModeEnter(t, kPath));
  ASSERT_TRUE(CmdDeviceReset(t, kPath));
  EXPECT_EQ(events, (Strings{"/dev/sg1 -", "/dev/sg2 -"}));
  EXPECT_FALSE(Answers(kPath));
  EXPECT_TRUE(discovery.FindUsbDiskPaths().empty());

  clock.Advance(1499ms);
  bus.Poll();
  EXPECT_EQ(events.size(), 2U);
  clock.Advance(1ms);
  EXPECT_TRUE(Answers(kPath));  // noticed lazily on access
  EXPECT_EQ(events, (Strings{"/dev/sg1 -", "/dev/sg2 -", "/dev/sg1 +", "/dev/sg2 +"}));
  EXPECT_FALSE(bridge.InMode());  // the controller started afresh
  EXPECT_EQ(bridge.ResetCount(), 1);
}

// With resetReattach at 200 ms, a Poll at exactly 200 ms reattaches the device.
TEST_F(BusTest, ResetDelayIsConfigurable) {
  Add("QRS642", kPath, [](DeviceConfig& c) { c.resetReattach = 200ms; });
  Listen();
  ASSERT_TRUE(CmdDeviceReset(t, kPath));
  clock.Advance(200ms);
  bus.Poll();
  EXPECT_EQ(events, (Strings{"/dev/sg1 -", "/dev/sg1 +"}));
}

// Plug and Unplug call the listener immediately, in call order. The disk list follows attachment
// and stays in path order.
TEST_F(BusTest, UnplugAndPlugReportEvents) {
  Add("QRS642", "/dev/sg1");
  Add("QRS642", "/dev/sg2", [](DeviceConfig& c) { c.attached = false; });
  Listen();
  bus.Plug("/dev/sg2");
  bus.Unplug("/dev/sg1");
  EXPECT_EQ(events, (Strings{"/dev/sg2 +", "/dev/sg1 -"}));
  EXPECT_EQ(discovery.FindUsbDiskPaths(), Strings{"/dev/sg2"});
  bus.Plug("/dev/sg1");
  EXPECT_EQ(discovery.FindUsbDiskPaths(), (Strings{"/dev/sg1", "/dev/sg2"}));
}

// The bus's attach and detach as device events, with the path that came or
// went: looked for on Next, and after each wait's pause on the clock.
TEST_F(BusTest, AttachAndDetachAreDeviceEvents) {
  Add("QRS642", "/dev/sg1", [](DeviceConfig& c) {
    c.cdromPath = "/dev/sg2";
    c.resetReattach = 25ms;
  });
  // With nothing pending, Next is empty. The source is not silent and offers no file descriptor,
  // so callers must wait and poll.
  EmulatedDeviceEvents source(bus, clock);
  EXPECT_FALSE(source.Next());
  EXPECT_FALSE(source.Silent());
  EXPECT_EQ(source.ReadableFd(), std::nullopt) << "looked at by polling";
  ASSERT_TRUE(CmdDeviceReset(t, kPath));
  // Formats the next event as its node plus "+" for arrival, "-" for remove-complete or "?"
  // otherwise, or gives "none" when no event is pending.
  const auto next = [&] {
    const auto event = source.Next();
    return event ? event->node + (event->code == kDeviceArrival ? " +" : event->code == kDeviceRemoveComplete ? " -" : " ?")
                 : std::string("none");
  };
  EXPECT_EQ(next(), "/dev/sg1 -");
  EXPECT_EQ(next(), "/dev/sg2 -");
  EXPECT_EQ(next(), "none");
  // A wait advances the clock by the shorter of one poll interval and its timeout, so 1 s and then
  // 3 ms give 2 * kDeviceEventPoll + 3 ms. The 25 ms reattach is reported only after the later
  // full wait.
  source.WaitForEvent(1s);
  EXPECT_EQ(clock.Now(), kDeviceEventPoll) << "a wait is one poll interval";
  EXPECT_EQ(next(), "none");
  source.WaitForEvent(1s);
  source.WaitForEvent(3ms);
  EXPECT_EQ(clock.Now(), 2 * kDeviceEventPoll + 3ms);
  source.WaitForEvent(1s);
  EXPECT_EQ(next(), "/dev/sg1 +") << "back after its 25 ms";
  EXPECT_EQ(next(), "/dev/sg2 +");
  EXPECT_EQ(next(), "none");
}

// A path already used as another device's cdromPath cannot be added again, and Plug of a path the
// bus does not know throws.
TEST_F(BusTest, PathsAreUnique) {
  Add("QRS642", "/dev/sg1", [](DeviceConfig& c) { c.cdromPath = "/dev/sg2"; });
  EXPECT_THROW(Add("QRS642", "/dev/sg2"), std::invalid_argument);
  EXPECT_THROW(bus.Plug("/dev/sg9"), std::invalid_argument);
}

// A command reaches only the device at its path. PrepareCount counts prepare commands per device.
TEST_F(BusTest, RequestsGoToTheDeviceOfThePath) {
  EmulatedBridge& first = Add("QRS642", "/dev/sg1");
  EmulatedBridge& second = Add("QRS642", "/dev/sg2");
  ASSERT_TRUE(CmdPrepareFlash(t, "/dev/sg2"));
  EXPECT_EQ(first.PrepareCount(), 0);
  EXPECT_EQ(second.PrepareCount(), 1);
}

}  // namespace
}  // namespace qfw::emu::test
