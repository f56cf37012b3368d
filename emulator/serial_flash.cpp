/*
 * Emulates a NOR serial flash as a byte vector that starts at 0xFF, where programming ANDs data
 * into the cells and erasing refills a region with 0xFF. Erase and program change the cells at
 * once, then set busyUntil_ on the shared clock to the sum of their FlashTiming costs. Busy
 * compares the clock with that deadline, or holds while stuckBusy_ is set. While busy, reads
 * return 0xFF and every erase or program call returns false without touching the cells. Every
 * access index passes through Wrap, so addresses go modulo the size.
 */
#include "emulator/serial_flash.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace qfw::emu {
namespace {

constexpr std::uint32_t kSmallestFlash = 4096;
constexpr std::uint32_t kLargestFlash = 1U << 24;

}  // namespace

std::chrono::milliseconds EraseTime(EraseUnit unit) {
  switch (unit) {
    case EraseUnit::Sector:
    case EraseUnit::MappedSector: return FlashTiming::kSectorErase;
    case EraseUnit::Block: return FlashTiming::kBlockErase;
    case EraseUnit::Chip: return FlashTiming::kChipErase;
  }
  // Reached only for a value outside the four enumerators; it answers with the longest erase time.
  return FlashTiming::kChipErase;
}

std::chrono::milliseconds ProgramTime(std::size_t length) {
  // Counts started pages by rounding up: 257 bytes with 256-byte pages give 2 pages, so 2 ms; zero
  // bytes give zero pages and no busy time.
  const auto pages = (length + FlashTiming::kProgramPage - 1) / FlashTiming::kProgramPage;
  return FlashTiming::kProgramPerPage * static_cast<long>(pages);
}

bool IsValidFlashSize(std::uint32_t size) {
  // has_single_bit rejects zero and any non-power of two, so 4096 and 8192 pass but 6144 fails.
  return size >= kSmallestFlash && size <= kLargestFlash && std::has_single_bit(size);
}

SerialFlash::SerialFlash(std::uint32_t size, EraseGeometry geometry, Clock& clock)
    : geometry_(geometry), clock_(clock) {
  if (!IsValidFlashSize(size)) {
    throw std::invalid_argument("flash size must be a power of two from 4096 to 16777216 bytes");
  }
  if (!IsValidGeometry(geometry)) {
    throw std::invalid_argument("erase units must be powers of two, the sector no larger than the block");
  }
  // The size check throws first, so cells_ is never empty and Wrap's modulo never divides by zero.
  cells_.assign(size, kErasedByte);
}

bool SerialFlash::Busy() const { return stuckBusy_ || clock_.Now() < busyUntil_; }

void SerialFlash::Read(std::uint32_t address, std::span<std::uint8_t> out) const {
  if (Busy()) {
    std::fill(out.begin(), out.end(), kErasedByte);
    return;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Widening to 64 bits before adding keeps address + i from overflowing before the wrap; on a
    // 4096-byte chip, address 4095 read for 2 bytes gives cells 4095 and 0.
    out[i] = cells_[Wrap(std::uint64_t{address} + i)];
  }
}

bool SerialFlash::Program(std::uint32_t address, std::span<const std::uint8_t> data) {
  return EraseAndProgram(std::nullopt, address, data);
}

bool SerialFlash::Erase(EraseUnit unit, std::uint32_t address) {
  if (Busy()) {
    return false;
  }
  // The erase lands in the cells now; only the deadline makes later calls wait.
  busyUntil_ = clock_.Now() + EraseNow(unit, address);
  return true;
}

bool SerialFlash::EraseAndProgram(std::optional<EraseUnit> unit, std::uint32_t address,
                                  std::span<const std::uint8_t> data) {
  if (Busy()) {
    return false;
  }
  // Erase and program both change the cells immediately, but their costs add: a sector erase plus
  // 300 bytes keeps the chip busy 40 + 2 = 42 ms.
  std::chrono::milliseconds busy{0};
  if (unit) {
    busy += EraseNow(*unit, address);
  }
  busy += ProgramNow(address, data);
  busyUntil_ = clock_.Now() + busy;
  return true;
}

bool SerialFlash::ProgramAndWait(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (Busy()) {
    return false;
  }
  (void)ProgramNow(address, data);
  // busyUntil_ is not advanced because the returned program time is dropped, so the chip reads
  // ready right after the call.
  return true;
}

void SerialFlash::Load(std::span<const std::uint8_t> contents) {
  if (contents.size() > cells_.size()) {
    throw std::invalid_argument("flash contents are larger than the flash");
  }
  // copy returns the end of the copied bytes, and the rest is refilled with 0xFF from there; an
  // empty contents erases the whole chip. Load ignores the busy state and timing.
  std::fill(std::copy(contents.begin(), contents.end(), cells_.begin()), cells_.end(), kErasedByte);
}

FlashRegion SerialFlash::RegionOf(EraseUnit unit, std::uint32_t address) const {
  const std::size_t size = cells_.size();
  // The address is wrapped first, so any 32-bit address names a unit inside the chip.
  const std::size_t offset = Wrap(address);
  switch (unit) {
    case EraseUnit::Chip: return {.start = 0, .length = size};
    case EraseUnit::MappedSector: {
      const FlashRegion region = SectorEraseUnitAt(geometry_, offset);
      // A mapped unit that runs past the end of a small chip is cut to the bytes from its start to
      // the chip's end.
      return {.start = region.start, .length = std::min(region.length, size - region.start)};
    }
    case EraseUnit::Sector:
    case EraseUnit::Block: break;
  }
  const std::uint32_t unitSize = unit == EraseUnit::Sector ? geometry_.sectorSize : geometry_.blockSize;
  // A unit larger than the chip shrinks to the chip, so the erase covers everything. The start is
  // the offset rounded down to a multiple of the length: with 4096-byte sectors, offset 5000 gives
  // start 4096.
  const std::size_t length = std::min<std::size_t>(unitSize, size);
  return {.start = offset / length * length, .length = length};
}

std::chrono::milliseconds SerialFlash::EraseNow(EraseUnit unit, std::uint32_t address) {
  const FlashRegion region = RegionOf(unit, address);
  // The region is filled before the time is returned; callers turn that time into the busy
  // deadline.
  std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(region.start), region.length, kErasedByte);
  return EraseTime(unit);
}

std::chrono::milliseconds SerialFlash::ProgramNow(std::uint32_t address, std::span<const std::uint8_t> data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    // AND only clears bits: programming 0x0F over 0xF0 leaves 0x00, so a byte needs an erase
    // before it can get 1 bits back.
    cells_[Wrap(std::uint64_t{address} + i)] &= data[i];
  }
  return ProgramTime(data.size());
}

}  // namespace qfw::emu
