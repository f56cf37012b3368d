/*
 * Updates a family-6 controller while keeping its NVRAM area. The code reads that area first, then
 * looks up the resource image for the chip's revision. It erases and blank-checks every block the
 * program covers, writes the saved area followed by the rest of the image page by page, and reads
 * each page back to compare it. The NVRAM read and the image lookup come before the erase, so a
 * read failure or a missing image returns before the flash is touched. Progress advances in steps
 * of 10 per block and per page, with 10 and 20 more at the end.
 */
#include "legacy/family6_nvram_update.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "device/chip_identification.h"
#include "device/commands.h"
#include "device/flash_identification.h"
#include "flash/zeroed_buffer.h"
#include "legacy/blank_check.h"
#include "legacy/legacy_image.h"
#include "legacy/procedure_status.h"

namespace qfw {
namespace {

constexpr std::string_view kAllocateErrorText = "Allocate buffers Error!!";
constexpr std::string_view kNvramReadFailText = "Backup NVRAM command fail!";
constexpr std::string_view kWriteFailText = "Write command fail!";

struct RevisionImage {
  std::uint8_t revision;
  std::string_view name;
};
constexpr std::array<RevisionImage, 2> kRevisionImages{{{1, kFamily6ImageRevision1}, {2, kFamily6ImageRevision2}}};

// The image for the device as it identifies now; empty for anything but a
// family-6 controller of a known revision.
std::span<const std::uint8_t> ImageForDevice(const Context& context, const std::string& path) {
  const ChipId id = IdentifyChip(context, path);
  if (ChipFamilyFacts(ChipFamilyOf(id)).procedure != PanelProcedure::Family6Nvram) return {};
  // The device's revision picks the image name; a revision with no row gives an empty span, and
  // the update stops.
  const auto row = std::ranges::find(kRevisionImages, ChipRevisionOf(id), &RevisionImage::revision);
  if (row == kRevisionImages.end()) return {};
  return FindLegacyImage(context.host.resources, row->name);
}

// The program length: the image's, at least one page, in whole pages.
std::uint32_t ProgramLength(std::size_t imageLength) {
  const std::size_t length = std::max<std::size_t>(imageLength, kFamily6PageSize);
  // For a 20000-byte image: max(20000, 16384) is 20000, (20000 + 16383) / 16384 is 2, and the
  // result is 32768. An image of 100 bytes still gives one full page of 16384.
  return static_cast<std::uint32_t>((length + kFamily6PageSize - 1) / kFamily6PageSize * kFamily6PageSize);
}

// The device's NVRAM area, then the image from the end of that area on,
// zeros after the image.
void BuildProgramImage(std::span<const std::uint8_t> nvram, std::span<const std::uint8_t> image,
                       std::span<std::uint8_t> program) {
  // The saved NVRAM takes the place of the image's first kNvramAreaSize bytes, which are skipped.
  // Nothing is written past the image here, so the rest of the page is whatever program already
  // held.
  std::ranges::copy(nvram, program.begin());
  if (image.size() > kNvramAreaSize) {
    std::ranges::copy(image.subspan(kNvramAreaSize), program.begin() + kNvramAreaSize);
  }
}

// A busy flash reads as 0xFF: it is asked for its contents only once it is
// ready, and a wait that gives up fails the read.
bool ReadWhenReady(const Context& context, const std::string& path, std::uint32_t address,
                   std::span<std::uint8_t> destination) {
  return WaitFlashReady(context, path) && CmdFlashRead(context.transport, path, address, destination);
}

bool EraseAndBlankCheck(const Context& context, const std::string& path, std::uint32_t length,
                        std::span<std::uint8_t> verify) {
  // The erase count rounds up: a length of 32768 is one block, and 49152 would be two.
  const std::uint32_t blocks = (length + kFamily6EraseBlock - 1) / kFamily6EraseBlock;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    const std::uint32_t address = b * kFamily6EraseBlock;
    context.host.progress.StepProgress(10);
    (void)WaitFlashReady(context, path);
    if (!CmdFlashSectorErase(context.transport, path, address)) return false;
    // Each erase block is checked as two 16384-byte pages, and either one not reading as erased
    // ends the update without a status text.
    for (std::uint32_t half = address; half < address + kFamily6EraseBlock; half += kFamily6PageSize) {
      if (!ReadWhenReady(context, path, half, verify) || !IsErased(verify)) return false;
    }
  }
  return true;
}

bool ProgramAndVerify(const Context& context, const std::string& path, std::span<const std::uint8_t> program,
                      std::span<std::uint8_t> verify) {
  // program's size is a whole number of pages by ProgramLength, so each subspan is a full page and
  // matches the one-page verify buffer.
  for (std::uint32_t address = 0; address < program.size(); address += kFamily6PageSize) {
    const std::span<const std::uint8_t> page = program.subspan(address, kFamily6PageSize);
    context.host.progress.StepProgress(10);
    (void)WaitFlashReady(context, path);
    if (!CmdFlashWrite(context.transport, path, address, page)) {
      SetStatus(context, kWriteFailText);
      return false;
    }
    if (!ReadWhenReady(context, path, address, verify)) {
      SetStatus(context, kWriteFailText);
      return false;
    }
    context.host.progress.StepProgress(10);
    // A page that reads back different fails without a status text, unlike a failed write or read.
    if (!std::ranges::equal(verify, page)) return false;
  }
  return true;
}

}  // namespace

bool Family6NvramUpdate(const Context& context, const std::string& path) {
  auto nvram = AllocateZeroed(kNvramAreaSize);
  if (!nvram) {
    SetStatus(context, kAllocateErrorText);
    return false;
  }
  // The NVRAM area is read before anything is erased; once the erase has run it could not be
  // recovered from the device.
  if (!ReadWhenReady(context, path, 0, *nvram)) {
    SetStatus(context, kNvramReadFailText);
    return false;
  }
  const std::span<const std::uint8_t> image = ImageForDevice(context, path);
  // A device that is not family 6, or has no image for its revision, leaves the flash untouched
  // and shows no text.
  if (image.empty()) return false;

  const std::uint32_t length = ProgramLength(image.size());
  auto verify = AllocateZeroed(kFamily6PageSize);
  auto program = AllocateZeroed(length);
  if (!verify || !program) {
    SetStatus(context, kAllocateErrorText);
    return false;
  }
  if (!EraseAndBlankCheck(context, path, length, *verify)) return false;
  context.host.progress.StepProgress(10);
  BuildProgramImage(*nvram, image, *program);
  if (!ProgramAndVerify(context, path, *program, *verify)) return false;
  context.host.progress.StepProgress(20);
  return true;
}

}  // namespace qfw
