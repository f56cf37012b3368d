// The table of flash kinds against the behaviour, on the emulated bridge,
// whose chips erase by their own geometry: every kind is found by each id
// answer its row lists, and the chunk planner's erase units for every kind
// leave a whole image in a chip of that kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "device/flash_identification.h"
#include "device/flash_kind.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/presets.h"
#include "flash/chunked_transfer.h"
#include "tests/support/fake_host.h"

namespace qfw {
namespace {

using Bytes = std::vector<std::uint8_t>;
const std::string kPath = "/dev/sg1";
constexpr std::size_t kFlashSize = 65536;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 9));
  return bytes;
}

// How each probe reaches the chip: the opcode, and whether it is one of the
// controller's 3-byte id reads.
struct ProbeWire {
  std::uint8_t opcode;
  bool threeBytes;
};

ProbeWire WireOf(FlashProbe probe) {
  switch (probe) {
    case FlashProbe::JedecId: return {0x9F, false};
    case FlashProbe::ManufacturerId: return {0x90, false};
    case FlashProbe::Signature: return {0xAB, false};
    case FlashProbe::ProductId: return {0x15, false};
    case FlashProbe::ProductId3: return {0x15, true};
    case FlashProbe::Signature3: return {0xAB, true};
    case FlashProbe::None: break;
  }
  ADD_FAILURE() << "no probe";
  return {0, false};
}

// One emulated QRS642 bridge whose chip answers no id unless told, erases
// by the geometry of one kind and reports that kind.
class KindRig {
 public:
  explicit KindRig(int geometry, const std::function<void(emu::FlashConfig&)>& tweak = {}) {
    emu::DeviceConfig config = emu::Preset("QRS642").value();
    config.path = kPath;
    config.flash.answers.clear();
    config.flash.id3Answers.clear();
    config.flash.sectorEraseUnits.clear();
    config.flash.geometryKind = geometry;
    config.flash.reportedKind = static_cast<std::uint8_t>(geometry);
    config.flash.contents = Pattern(kFlashSize, 0x5A);
    if (tweak) tweak(config.flash);
    bridge_ = &bus_.Add(std::move(config));
  }

  Context MakeContext() { return {transport_, host_.host}; }
  Transport& Wire() { return transport_; }
  const emu::EmulatedBridge& Bridge() const { return *bridge_; }

 private:
  test::FakeHost host_;
  emu::EmulatedBus bus_{host_.clock};
  emu::EmulatedPassThrough driver_{bus_};
  Transport transport_{driver_};
  emu::EmulatedBridge* bridge_ = nullptr;
};

TEST(FlashKindWalk, EveryKindIsFoundByEachOfItsAnswers) {
  for (std::size_t kind = 1; kind < kFlashKindCount; ++kind) {
    const FlashKindRow& row = kFlashKinds[kind];
    int answers = 0;
    for (const IdAnswer& expected : row.answers) {
      if (expected.probe == FlashProbe::None) continue;
      ++answers;
      SCOPED_TRACE(std::string(row.vendor) + " by opcode " + std::to_string(WireOf(expected.probe).opcode));
      KindRig rig(0, [&](emu::FlashConfig& flash) {
        const ProbeWire wire = WireOf(expected.probe);
        Bytes answer(4, 0xFF);
        answer[expected.first.index] = expected.first.value;
        if (expected.twoBytes) answer[expected.second.index] = expected.second.value;
        if (wire.threeBytes) {
          flash.id3Answers[wire.opcode] = {answer[0], answer[1], answer[2]};
        } else {
          flash.answers[wire.opcode] = answer;
        }
      });
      FlashDetection detection;
      EXPECT_TRUE(DetectFlashKind(rig.Wire(), kPath, detection));
      EXPECT_EQ(detection.kind, kind);
      EXPECT_EQ(detection.opcodes, expected.opcodes);
    }
    EXPECT_GT(answers, 0) << row.vendor << ": a kind nothing identifies";
  }
}

TEST(FlashKindWalk, AChipThatAnswersNoIdIsOfNoKind) {
  KindRig rig(0);
  FlashDetection detection;
  EXPECT_FALSE(DetectFlashKind(rig.Wire(), kPath, detection));
  EXPECT_EQ(detection, FlashDetection{});
  EXPECT_EQ(FlashVendorName(kFlashKindUnknown), "Unknown");
}

// A planner whose unit is larger than the chip's leaves old data in the
// units it never erased; one whose unit is smaller erases what it already
// wrote. Either way the flash no longer holds the image.
TEST(FlashKindWalk, EveryKindsEraseUnitsFitItsChip) {
  const Bytes image = Pattern(kFlashSize, 0x11);
  for (std::size_t kind = 0; kind < kFlashKindCount; ++kind) {
    for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
      SCOPED_TRACE(std::string(kFlashKinds[kind].vendor) + " mode " + std::to_string(mode));
      KindRig rig(static_cast<int>(kind));
      ASSERT_TRUE(WriteFlash(rig.MakeContext(), kPath, 0, image, mode, static_cast<FlashKind>(kind)));
      const emu::EmulatedBridge& bridge = rig.Bridge();
      const auto contents = bridge.Flash().Contents();
      EXPECT_TRUE(std::equal(image.begin(), image.end(), contents.begin()));
      // The chunk at address 0 carries the start flag on the kinds marked for it.
      const auto first = std::ranges::find_if(bridge.Log(), [](const auto& e) {
        return e.cdb[0] == 0xDF && e.cdb[11] == 0xFB;
      });
      ASSERT_NE(first, bridge.Log().end());
      EXPECT_EQ((first->cdb[1] & 0x80) != 0, kFlashKinds[kind].startFlagged) << "mode byte " << int{first->cdb[1]};
    }
  }
}

}  // namespace
}  // namespace qfw
