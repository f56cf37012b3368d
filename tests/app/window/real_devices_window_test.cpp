// The window on a machine of real devices, put together as the program
// does it (the device stack, the images it hands the device code): the
// bridge is a scripted pass-through, not the emulator, so the stand-in
// image the build carries is no firmware for it, and YES is refused.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/device_images.h"
#include "app/device_stack.h"
#include "app/window/fw_tool_window.h"
#include "app/window/visible_texts.h"
#include "resources/embedded_resources.h"
#include "tests/app/workflow/manual_timer_service.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_bridge.h"

namespace qfw {
namespace {

TEST(RealDevicesWindowTest, OnlyTheStandInOffersNoYesAndChangesNothing) {
  const EmbeddedResources resources;
  if (resources.Origin("QRS642", "FW6701") != ResourceOrigin::StandIn) {
    GTEST_SKIP() << "this build carries a QRS642 image of its own";
  }
  test::ScriptedPassThrough driver;
  test::ScriptQrs642(driver);
  test::FixedDiscovery discovery({"/dev/sg1"});
  test::ManualClock clock;
  test::RecordingMessageBox messages;
  test::RecordingDebugOutput debug;
  test::CountingPump pump;
  NullProgress progress;
  test::ManualTimerService timers(clock);
  MachineDevices machine{driver, discovery};
  DeviceStack stack({.machine = &machine}, clock, debug);
  const DeviceImages images(resources, stack.Emulated());
  test::MemoryFileStore files;
  Host host{clock, messages, debug, pump, progress, images, files};
  Transport transport(stack.Driver());
  TQ61xFwTool window(Context{transport, host}, stack.Discovery(), &timers);
  const auto shown = [&] {
    std::vector<std::string> texts;
    for (const VisibleText& t : VisibleTexts(window, window.Controls())) texts.push_back(t.name + ": " + t.text);
    return texts;
  };
  // YES is never offered: the window tells at once what it would say, and
  // has nothing to do (no bridge it can update).
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text,
            "/dev/sg1 (QRS642 Series): This build carries no firmware for this controller; give an image with "
            "--image FILE\nNothing was written.");
  EXPECT_EQ(messages.shown[0].caption, "Error");
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
  EXPECT_EQ(shown(), (std::vector<std::string>{"devLable:                  No device found!!", "ExtBtn: EXIT"}));
  EXPECT_TRUE(std::ranges::none_of(driver.Requests(),
                                   [](const test::RecordedRequest& r) { return test::ChangesDevice(r.cdb); }));
  EXPECT_FALSE(driver.Requests().empty()) << "the scan asked the bridge who it is";
}

}  // namespace
}  // namespace qfw
