// The outcome an update run hands back: what it wrote, and when it failed,
// at which step and what its requests met, on emulated QRS642 bridges with
// one fault each.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/update_run.h"
#include "device/chip_identification.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/presets.h"
#include "resources/embedded_resources.h"
#include "tests/support/fake_host.h"

namespace qfw {
namespace {

// The emulated flash size. Each case fills the whole flash with 0xFF, and a complete write covers
// 0 to this length.
constexpr std::uint32_t kFlashSize = 65536;

// One fault per case, with the outcome fields it is expected to produce.
struct RunCase {
  const char* name;
  // Applied after IdentifyChip, so identification always runs on a sound bridge.
  std::function<void(emu::EmulatedBridge&)> fault;  // set once the bridge is identified
  bool result;
  UpdateFailure failure;
  bool flashChanged;
  std::vector<TransportError> failures;
  bool flashStayedBusy;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

const std::vector<RunCase>& Cases() {
  // A function-local static, built on first use, which ValuesIn reads when the suite is
  // instantiated. In order, the cases expect: a full write; a bit flipped on every read at 0x1000
  // so verification fails after writing; a busy flash so the ConfigBlock is never read and nothing
  // is written; a held device refused as Busy; and a bridge that vanishes after 20 steps, cutting
  // the write short with NoDevice.
  static const std::vector<RunCase> cases = {
      {"Written", [](emu::EmulatedBridge&) {}, true, UpdateFailure::None, true, {}, false},
      {"EveryVerificationFails", [](emu::EmulatedBridge& b) { b.FlipOnRead({.address = 0x1000, .mask = 0x01}); },
       false, UpdateFailure::ProgrammingFailed, true, {}, false},
      {"FlashStaysBusy", [](emu::EmulatedBridge& b) { b.SetStayBusy(true); }, false,
       UpdateFailure::ConfigBlockUnreadable, false, {}, true},
      {"AnotherProgramHoldsTheDevice", [](emu::EmulatedBridge& b) { b.SetHeldOpen(true); }, false,
       UpdateFailure::ProgrammingFailed, false, {TransportError::Busy}, false},
      {"BridgeVanishesWhileWriting", [](emu::EmulatedBridge& b) { b.VanishAfter(20); }, false,
       UpdateFailure::ProgrammingFailed, true, {TransportError::NoDevice}, false},
  };
  return cases;
}

class UpdateRunOutcomeTest : public testing::TestWithParam<RunCase> {
 protected:
  // The embedded FW6701 image is copied into the fake host's resources so the run finds an image
  // to write. The bridge pointer stays valid because the bus owns the bridge for the fixture's
  // lifetime.
  UpdateRunOutcomeTest() {
    const auto image = EmbeddedResources().Find("QRS642", "FW6701").value();
    host.resources.Add("QRS642", "FW6701", std::vector<std::uint8_t>(image.begin(), image.end()));
    emu::DeviceConfig config = emu::Preset("QRS642").value();
    config.path = "/dev/sg1";
    config.flash.contents.assign(kFlashSize, 0xFF);
    bridge = &bus.Add(std::move(config));
  }

  // Members are built in declaration order, and each one depends on the one before it: the bus
  // uses host.clock, the driver the bus, the transport the driver, and the context the transport
  // and host. Reordering them would hand a member an unbuilt object.
  test::FakeHost host;
  emu::EmulatedBus bus{host.clock};
  emu::EmulatedBridge* bridge = nullptr;
  emu::EmulatedPassThrough driver{bus};
  Transport transport{driver};
  const Context context{transport, host.host};
};

TEST_P(UpdateRunOutcomeTest, SaysWhatItWroteAndWhatFailed) {
  const RunCase& c = GetParam();
  const ChipId chipId = IdentifyChip(context, "/dev/sg1");
  c.fault(*bridge);
  const UpdateOutcome outcome = RunUpdate(context, TransferSettings{}, "/dev/sg1", chipId);
  EXPECT_EQ(outcome.result, c.result);
  EXPECT_EQ(outcome.failure, c.failure);
  EXPECT_EQ(outcome.work.flashChanged, c.flashChanged);
  EXPECT_EQ(outcome.work.failures, c.failures);
  EXPECT_EQ(outcome.work.flashStayedBusy, c.flashStayedBusy);
  // No change means no ranges at all. A clean run, even one that failed verification, wrote
  // exactly one range covering the whole flash. A transport failure leaves one range from 0 that
  // stops short of the end.
  if (!c.flashChanged) {
    EXPECT_TRUE(outcome.work.written.empty());
  } else if (c.failures.empty()) {
    // Every attempt wrote the whole image from address 0.
    EXPECT_EQ(outcome.work.written, (std::vector<FlashRange>{{0, kFlashSize}}));
  } else {
    // Cut off part of the way.
    ASSERT_EQ(outcome.work.written.size(), 1u);
    EXPECT_EQ(outcome.work.written[0].address, 0u);
    EXPECT_LT(outcome.work.written[0].length, kFlashSize);
  }
}

// The generator uses each case's name as the test's suffix, so the names must stay letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Faults, UpdateRunOutcomeTest, testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// A run that sends nothing has nothing to tell.
TEST(UpdateRunOutcome, UnsupportedFamilyDidNothing) {
  test::FakeHost host;
  emu::EmulatedBus bus(host.clock);
  emu::EmulatedPassThrough driver(bus);
  Transport transport(driver);
  const Context context{transport, host.host};
  const UpdateOutcome outcome = RunUpdate(context, TransferSettings{}, "/dev/sg1", 0x0006);
  EXPECT_EQ(outcome.failure, UpdateFailure::UnsupportedFamily);
  EXPECT_FALSE(outcome.work.flashChanged);
  EXPECT_TRUE(outcome.work.failures.empty());
}

// The diagnostics line of a failed run names the step and what it left.
TEST(UpdateRunOutcome, FailedRunTextSaysWhatWasLeft) {
  UpdateOutcome cutOff;
  cutOff.path = "/dev/sg1";
  cutOff.failure = UpdateFailure::ProgrammingFailed;
  cutOff.work.flashChanged = true;
  // Ranges are printed with inclusive ends: {0, 0x3000} becomes 0x0000-0x2FFF and {0xC000, 0x100}
  // becomes 0xC000-0xC0FF. The failures are listed in the order given.
  cutOff.work.written = {{0, 0x3000}, {0xC000, 0x100}};
  cutOff.work.failures = {TransportError::Io, TransportError::NoDevice};
  EXPECT_EQ(FailedRunText(cutOff),
            "update of /dev/sg1 failed: the image was not written and verified; flash changed (written "
            "0x0000-0x2FFF, 0xC000-0xC0FF); failed requests: I/O error, no such device");
  UpdateOutcome busy;
  busy.path = "/dev/sg2";
  busy.failure = UpdateFailure::ConfigBlockUnreadable;
  busy.work.flashStayedBusy = true;
  EXPECT_EQ(FailedRunText(busy),
            "update of /dev/sg2 failed: the configuration block could not be read; flash unchanged; the flash "
            "stayed busy");
  UpdateOutcome none;
  // An empty path is described as "no device", and with no flash change and no failures the text
  // ends at "flash unchanged".
  none.failure = UpdateFailure::NoDevice;
  EXPECT_EQ(FailedRunText(none),
            "update of no device failed: no device was selected; flash unchanged");
}

}  // namespace
}  // namespace qfw
