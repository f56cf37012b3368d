#pragma once
// A bridge on a machine of real devices, played by a scripted pass-through
// rather than the emulator: a QRS642 running firmware 67.01 whose other
// answers are zeros (a flash that is ready), found by a discovery that
// lists fixed paths. With it, a test runs a program's own stack-building
// code the way it runs on real devices.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/discovery.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw::test {

// Answers INQUIRY and the chip information as a QRS642 with firmware 67.01.
inline void ScriptQrs642(ScriptedPassThrough& driver) {
  std::vector<std::uint8_t> inquiry(40, ' ');
  const auto put = [](std::vector<std::uint8_t>& bytes, std::size_t offset, std::string_view text) {
    std::ranges::copy(text, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  put(inquiry, 8, "Quorell");
  put(inquiry, 16, "QRS642 Bridge");
  put(inquiry, 36, "q642");
  driver.Answer("12", inquiry);
  std::vector<std::uint8_t> chipInfo(16, 0x00);
  chipInfo[0] = 0xF4;
  chipInfo[1] = 0xE7;
  chipInfo[6] = 67;
  chipInfo[7] = 1;
  put(chipInfo, 8, "6421");
  chipInfo[12] = 67;
  chipInfo[13] = 1;
  driver.Answer("e0 f4 e7", chipInfo);
}

class FixedDiscovery final : public DeviceDiscovery {
 public:
  explicit FixedDiscovery(std::vector<std::string> diskPaths) : diskPaths_(std::move(diskPaths)) {}
  std::vector<std::string> FindUsbDiskPaths() override { return diskPaths_; }
  std::vector<std::string> FindUsbCdromPaths() override { return {}; }

 private:
  std::vector<std::string> diskPaths_;
};

// A request that changes what the device holds or does: a flash write or
// erase (block or older commands, or a flash instruction other than the
// identification reads), the flash preparation, a ROM programming step or
// the controller reset.
inline bool ChangesDevice(std::span<const std::uint8_t> cdb) {
  if (cdb.size() < 12) return false;
  if (cdb[0] == 0xDF) return cdb[11] == 0xFB;
  if (cdb[0] != 0xFF || cdb[1] != 0x04) return false;
  constexpr std::uint8_t kChanging[] = {0x01, 0x02, 0x04, 0x05, 0x11, 0x13, 0x14, 0x25, 0x26};
  constexpr std::uint8_t kIdentificationReads[] = {0x9F, 0x90, 0xAB, 0x15};
  if (cdb[2] == 0x20) return std::ranges::find(kIdentificationReads, cdb[5]) == std::end(kIdentificationReads);
  return std::ranges::find(kChanging, cdb[2]) != std::end(kChanging);
}

}  // namespace qfw::test
