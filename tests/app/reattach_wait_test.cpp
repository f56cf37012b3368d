// Recognising a bridge that comes back after its reset: by the USB port it
// is plugged into, or by its serial number at a port where no device was
// before; never as just any device that appears meanwhile.

#include "app/reattach_wait.h"
#include "tests/support/scripted_device_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "emulator/emulated_bus.h"
#include "emulator/emulated_discovery.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/presets.h"
#include "device/device_events.h"
#include "tests/support/fake_host.h"

namespace qfw {
namespace {

using namespace std::chrono_literals;

AttachedDevice At(std::string path, std::string port, std::string serial = "") {
  return {std::move(path), BridgeIdentity{.port = std::move(port), .serial = std::move(serial)}};
}

TEST(ReattachRecognition, TheSamePortOrTheSameSerialAtAPortThatWasFree) {
  const AttachedDevice bridge = At("/dev/sg2", "1-1", "S-1");
  const std::vector<AttachedDevice> before{At("/dev/sg1", "1-4", "T-9"), bridge, At("/dev/sg3", "1-5", "S-1")};
  struct Case {
    const char* name;
    AttachedDevice bridge;
    AttachedDevice candidate;
    bool same;
  };
  const Case cases[] = {
      {"the same path and port", bridge, At("/dev/sg2", "1-1", "S-1"), true},
      {"the same port under a new path", bridge, At("/dev/sg7", "1-1", "S-1"), true},
      {"the same port, the serial not read", bridge, At("/dev/sg7", "1-1"), true},
      {"the same port, another serial: swapped", bridge, At("/dev/sg7", "1-1", "U-2"), false},
      {"the old path, another device", bridge, At("/dev/sg2", "1-6", "U-2"), false},
      {"a new device at a new port", bridge, At("/dev/sg7", "1-6", "U-2"), false},
      {"re-plugged at a free port, same serial", bridge, At("/dev/sg7", "1-6", "S-1"), true},
      {"a twin with the same serial, there all along", bridge, At("/dev/sg3", "1-5", "S-1"), false},
      {"no serial: another port is another device", At("/dev/sg2", "1-1"), At("/dev/sg7", "1-6"), false},
      {"no identity now", bridge, {"/dev/sg2", std::nullopt}, false},
      // Discovery that cannot tell who is where: the old path, or a new one.
      {"unknown identity, the old path", {"/dev/sg2", std::nullopt}, {"/dev/sg2", std::nullopt}, true},
      {"unknown identity, a new path", {"/dev/sg2", std::nullopt}, {"/dev/sg7", std::nullopt}, true},
      {"unknown identity, a path there before", {"/dev/sg2", std::nullopt}, {"/dev/sg1", std::nullopt}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReturningBridge(c.bridge, c.candidate, before), c.same) << c.name;
  }
}

// Bridges on an emulated bus that come and go while the wait sleeps.
class ReattachWaitTest : public testing::Test {
 protected:
  void Add(const std::string& path, const std::string& port, const std::string& serial, bool attached) {
    emu::DeviceConfig config = emu::Preset("QRS642").value();
    config.path = path;
    config.usbPort = port;
    config.usbSerial = serial;
    config.attached = attached;
    bus_.Add(std::move(config));
  }
  // Plugs the device at path in once the wait has slept until at.
  void PlugAt(std::chrono::milliseconds at, const std::string& path) { arrivals_[at].push_back(path); }

  void PlugDue() {
    for (auto it = arrivals_.begin(); it != arrivals_.end() && it->first <= host_.clock.Now();) {
      for (const std::string& path : it->second) bus_.Plug(path);
      it = arrivals_.erase(it);
    }
  }

  // Without events: the wait polls on the clock.
  Reattach Wait(const AttachedDevice& bridge) {
    PolledDeviceEvents polls(host_.clock, kReattachPoll);
    return Wait(bridge, polls);
  }

  Reattach Wait(const AttachedDevice& bridge, DeviceEvents& events) {
    host_.clock.SetSleepHook([this] { PlugDue(); });
    const std::vector<AttachedDevice> before = AttachedNow(discovery_, host_.host.debug);
    bus_.Unplug(bridge.path);  // the reset
    return WaitForReattach(context_, discovery_, events, bridge, before, 10s,
                           [this](std::chrono::seconds waited) { stillWaiting_.push_back(waited); });
  }

  std::vector<std::chrono::seconds> stillWaiting_;  // what the wait told of itself

  qfw::test::FakeHost host_;
  emu::EmulatedBus bus_{host_.clock};
  emu::EmulatedPassThrough driver_{bus_};
  emu::EmulatedDiscovery discovery_{bus_};
  Transport transport_{driver_};
  Context context_{transport_, host_.host};
  std::map<std::chrono::milliseconds, std::vector<std::string>> arrivals_;
};

TEST_F(ReattachWaitTest, ANewBridgeArrivingFirstIsNotTakenForTheOneThatReset) {
  Add("/dev/sg1", "1-4", "T-9", true);
  Add("/dev/sg2", "1-1", "S-1", true);   // the bridge that resets
  Add("/dev/sg3", "1-2", "U-2", false);  // plugged in meanwhile
  Add("/dev/sg5", "1-3", "S-1", false);  // the bridge, at another port
  PlugAt(500ms, "/dev/sg3");
  PlugAt(1000ms, "/dev/sg5");
  const Reattach reattach = Wait(At("/dev/sg2", "1-1", "S-1"));
  EXPECT_TRUE(reattach.departed);
  EXPECT_EQ(reattach.path, "/dev/sg5");
  EXPECT_GE(host_.clock.Now(), 1000ms);
}

TEST_F(ReattachWaitTest, ABridgeWithoutSerialIsFoundAtItsPortUnderANewPath) {
  Add("/dev/sg2", "1-1", "", true);
  Add("/dev/sg3", "1-2", "", false);
  Add("/dev/sg4", "1-1", "", false);
  PlugAt(250ms, "/dev/sg3");
  PlugAt(1500ms, "/dev/sg4");
  EXPECT_EQ(Wait(At("/dev/sg2", "1-1")).path, "/dev/sg4");
}

TEST_F(ReattachWaitTest, TheBridgeIsSeenAsSoonAsItIsBack) {
  Add("/dev/sg2", "1-1", "S-1", true);
  Add("/dev/sg3", "1-2", "U-2", false);
  Add("/dev/sg4", "1-1", "S-1", false);
  PlugAt(700ms, "/dev/sg3");
  PlugAt(1503ms, "/dev/sg4");
  {
    SCOPED_TRACE("polled");
    const auto arrivals = arrivals_;
    EXPECT_EQ(Wait(At("/dev/sg2", "1-1", "S-1")).path, "/dev/sg4");
    EXPECT_LE(host_.clock.Now(), 1503ms + kReattachPoll);
    arrivals_ = arrivals;
  }
  SCOPED_TRACE("woken by events");
  bus_.Unplug("/dev/sg3");
  bus_.Unplug("/dev/sg4");
  bus_.Plug("/dev/sg2");
  std::map<std::chrono::milliseconds, std::vector<std::string>> later;
  for (const auto& [at, paths] : arrivals_) later[at + host_.clock.Now()] = paths;
  arrivals_ = later;
  const auto arrival = arrivals_.rbegin()->first;
  // Hot-plug events as udev gives them: the wait sleeps until the next
  // arrival (or its limit) and is woken by it.
  qfw::test::ScriptedDeviceEvents events(host_.clock);
  for (const auto& [at, paths] : arrivals_) {
    for (const std::string& path : paths) events.Add({.code = kDeviceArrival, .node = path}, at);
  }
  events.Add({.code = kDeviceRemoveComplete, .node = "/dev/sg2"});  // the reset, pending when the wait begins
  EXPECT_EQ(Wait(At("/dev/sg2", "1-1", "S-1"), events).path, "/dev/sg4");
  EXPECT_EQ(host_.clock.Now(), arrival);
  EXPECT_EQ(events.waits, 2) << "one wait per arrival, no polling";
  EXPECT_FALSE(events.Next()) << "every event was taken";
}

TEST_F(ReattachWaitTest, OnlyStrangersArriveUntilTheTimeIsUp) {
  Add("/dev/sg2", "1-1", "S-1", true);
  Add("/dev/sg3", "1-2", "U-2", false);
  PlugAt(250ms, "/dev/sg3");
  const Reattach reattach = Wait(At("/dev/sg2", "1-1", "S-1"));
  EXPECT_TRUE(reattach.departed);
  EXPECT_EQ(reattach.path, std::nullopt);
  EXPECT_GE(host_.clock.Now(), 10s);
  EXPECT_EQ(stillWaiting_, std::vector<std::chrono::seconds>{5s}) << "a long wait shows that it goes on";
}

}  // namespace
}  // namespace qfw
