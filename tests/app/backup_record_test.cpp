// Whether a backup may be written back to a device: the same bridge by its
// USB serial when either side has one, else by its port; and bytes that are
// the ones the backup's record names.

#include "app/backup_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qfw {
namespace {

using Identity = std::optional<BridgeIdentity>;

// Each case is checked in both argument orders below, so the rule must not depend on which side is
// the saved one. The table pins it down: the same serial matches across ports ("1-2" against
// "3-1"), a serial on only one side refuses even on the same port, the port decides only when
// neither side has a serial, two empty ports do not match, and a missing identity on either side
// never matches.
TEST(SameBridge, BySerialWhenEitherSideHasOneElseByPort) {
  struct Case {
    const char* name;
    Identity saved;
    Identity now;
    bool same;
  };
  const Case cases[] = {
      {"same port, same serial", BridgeIdentity{"1-2", "A1"}, BridgeIdentity{"1-2", "A1"}, true},
      {"another port, same serial (plugged in elsewhere)", BridgeIdentity{"1-2", "A1"}, BridgeIdentity{"3-1", "A1"},
       true},
      {"same port, another serial", BridgeIdentity{"1-2", "A1"}, BridgeIdentity{"1-2", "B2"}, false},
      {"same port, the device now reports no serial", BridgeIdentity{"1-2", "A1"}, BridgeIdentity{"1-2", ""}, false},
      {"same port, the backup names no serial", BridgeIdentity{"1-2", ""}, BridgeIdentity{"1-2", "A1"}, false},
      {"no serials, same port", BridgeIdentity{"1-2", ""}, BridgeIdentity{"1-2", ""}, true},
      {"no serials, another port", BridgeIdentity{"1-2", ""}, BridgeIdentity{"1-3", ""}, false},
      {"no serials, no ports", BridgeIdentity{"", ""}, BridgeIdentity{"", ""}, false},
      {"the backup names no bridge", std::nullopt, BridgeIdentity{"1-2", "A1"}, false},
      {"the device is not known", BridgeIdentity{"1-2", "A1"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameBridge(c.saved, c.now), c.same) << c.name;
    // The swapped call makes SameBridge symmetric by test: a case that held only one way round
    // fails here with its name.
    EXPECT_EQ(SameBridge(c.now, c.saved), c.same) << c.name << ", the other way round";
  }
}

// The record is made from the very bytes and subject of the first case, so that case shows a
// matching pair passes. Each later case alters one thing: the bytes, or the bridge.
TEST(BackupMismatch, ChangedBytesAndAnotherDeviceAreRefused) {
  const std::vector<std::uint8_t> flash(4096, 0x5A);
  const BackupSubject saved{.path = "/dev/sg1", .bridge = BridgeIdentity{"1-2", "A1"}, .chipName = "QRS642 Series"};
  const BackupRecord record = RecordOf(saved, flash, "qfwupdate-cli", "2026-12-12 10:00:00 UTC");
  std::vector<std::uint8_t> changed = flash;
  // Flipping one bit keeps the length at 4096, so this refusal comes from the content alone.
  changed[100] ^= 0x01;
  // One byte short: the content up to there is identical but the length is 4095, and that is
  // refused as a change too.
  const std::vector<std::uint8_t> shorter(flash.begin(), flash.end() - 1);
  const BackupSubject same = saved;
  BackupSubject other = saved;
  // Same port but no serial, against the saved serial "A1": by the SameBridge rule a serial on
  // only one side is another bridge.
  other.bridge = BridgeIdentity{"1-2", ""};
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
    const BackupSubject* device;
    bool otherAllowed;
    const char* refusal;  // a part of the reason, or nullptr when it may be written
  };
  // --other-device (otherAllowed) lifts only the other-bridge refusal; changed bytes are still
  // refused with it set.
  const Case cases[] = {
      {"its own bytes, the same bridge", &flash, &same, false, nullptr},
      {"a byte changed", &changed, &same, false, "it changed since it was saved"},
      {"a byte short", &shorter, &same, false, "it changed since it was saved"},
      {"a byte changed, even with --other-device", &changed, &same, true, "it changed since it was saved"},
      {"another bridge", &flash, &other, false, "it is the backup of another device (USB port 1-2, serial A1"},
      {"another bridge with --other-device", &flash, &other, true, nullptr},
  };
  for (const Case& c : cases) {
    const auto mismatch = BackupMismatch(record, *c.bytes, *c.device, c.otherAllowed);
    if (c.refusal == nullptr) {
      // value_or("") prints the unexpected reason when a refusal came back where none was
      // expected.
      EXPECT_FALSE(mismatch.has_value()) << c.name << ": " << mismatch.value_or("");
    } else {
      // ASSERT rather than EXPECT: on failure it leaves the test before the next line dereferences
      // an empty optional.
      ASSERT_TRUE(mismatch.has_value()) << c.name;
      // Only a part of the reason must appear, so the wording around it may carry more than the
      // expected text.
      EXPECT_NE(mismatch->find(c.refusal), std::string::npos) << c.name << ": " << *mismatch;
    }
  }
}

}  // namespace
}  // namespace qfw
