/*
 * RunUpdate wraps Update in a FlashWorkRecorder, so the outcome carries what the flash commands
 * did. Update re-identifies the chip for the families it updates, then dispatches by family. Each
 * family's path loads the embedded image into a buffer the size of a ConfigBlock, reads the
 * device's block, merges the two and hands the merged block to a programming procedure. A failing
 * step returns early through Failed and keeps whatever the outcome holds so far. FailedRunText
 * turns an outcome into one line for the diagnostics.
 */
#include "app/update_run.h"

#include <array>
#include <string_view>

#include "device/chip_identification.h"
#include "device/commands.h"
#include "device/flash_identification.h"
#include "flash/chunked_transfer.h"
#include "flash/config_merge.h"
#include "flash/embedded_image.h"
#include "flash/family10_fallback.h"
#include "flash/image_assembly.h"
#include "flash/image_layout.h"
#include "flash/whole_flash.h"

namespace qfw {
namespace {

constexpr std::uint32_t kConfigAddress10 = 0;
constexpr std::uint32_t kMemoryBitAddress = 0x7058;
constexpr std::uint8_t kMemoryBitMask = 0x01;

// The outcome is taken by value, so its path and family are kept and only the failure is set.
UpdateOutcome Failed(UpdateOutcome outcome, UpdateFailure failure) {
  outcome.failure = failure;
  return outcome;
}

UpdateOutcome Programmed(UpdateOutcome outcome, UpdateProcedure procedure, std::span<const std::uint8_t> block,
                         bool result) {
  outcome.programmed = procedure;
  outcome.configBlock.assign(block.begin(), block.end());
  outcome.result = result;
  // A failure is set only when the result is false; configBlock and programmed are recorded either
  // way, so a failed run still tells what was handed over.
  if (!result) outcome.failure = UpdateFailure::ProgrammingFailed;
  return outcome;
}

UpdateOutcome Update13(const Context& context, const std::string& path, UpdateOutcome outcome) {
  std::array<std::uint8_t, kConfigSize13> imageBlock{};
  std::array<std::uint8_t, kConfigSize13> deviceBlock{};
  const std::size_t imageSize = LoadEmbeddedImage(context, path, imageBlock, kConfigOffset13, kConfigSize13, true);
  // A missing or short image fails before the device's block is read.
  if (!IsWritableImageSize(kFamilyQrs642, imageSize)) return Failed(outcome, UpdateFailure::NoEmbeddedImage);
  if (!ReadFlash(context, path, kConfigOffset13, deviceBlock)) {
    return Failed(outcome, UpdateFailure::ConfigBlockUnreadable);
  }
  const auto block = MergeFamily13Block(deviceBlock, imageBlock);
  outcome = Programmed(outcome, UpdateProcedure::Family13Block, block,
                       ProgramFamily13Image(context, path, true, true, block));
  // The reset is sent only after the programming succeeded and only when the family's facts ask
  // for it; resetSent tells the caller it went out.
  if (outcome.result && ChipFamilyFacts(kFamilyQrs642).resetsAfterUpdate) {
    CmdDeviceReset(context.transport, path);
    outcome.resetSent = true;
  }
  return outcome;
}

// The device's family-10 ConfigBlock, read with the commands its firmware
// takes: a controller without the block commands answers them without data,
// so its block is read with the older flash read (not asked for while the
// flash stays busy).
bool ReadConfigBlock10(const Context& context, const std::string& path, bool blockCommands,
                       std::span<std::uint8_t, kConfigSize10> block) {
  if (blockCommands) {
    return ReadFlash(context, path, kConfigAddress10, block);
  }
  // On this path the read waits for the flash to be ready first; if the flash stays busy, this
  // returns false without sending the read.
  return WaitFlashReady(context, path) && CmdFlashRead(context.transport, path, kConfigAddress10, block);
}

// The embedded image is looked for first: without one nothing else is sent
// but reads.
UpdateOutcome Update10(const Context& context, const TransferSettings& settings, const std::string& path,
                       ChipId chipId, UpdateOutcome outcome) {
  std::array<std::uint8_t, kConfigSize10> imageBlock{};
  std::array<std::uint8_t, kConfigSize10> deviceBlock{};
  const std::size_t imageSize = LoadEmbeddedImage(context, path, imageBlock, 0, kConfigSize10, false);
  if (!IsWritableImageSize(kFamilyQrs641, imageSize)) return Failed(outcome, UpdateFailure::NoEmbeddedImage);
  // Block-command support is probed, the flash is prepared and the memory bit is read, all before
  // the path is chosen. The memory bit feeds the merge, and blockPath decides both how the block
  // is read and which procedure programs it.
  const bool probed = ProbeBlockCommandSupport(context.transport, path, kFamilyQrs641);
  CmdPrepareFlash(context.transport, path);
  const bool memoryBit = ReadUpdateMemoryBit(context.transport, path);
  const bool blockPath = BlockCommandsServe(chipId, probed);
  if (!ReadConfigBlock10(context, path, blockPath, deviceBlock)) {
    return Failed(outcome, UpdateFailure::ConfigBlockUnreadable);
  }
  const auto block = MergeFamily10Block(deviceBlock, imageBlock, memoryBit);
  if (blockPath) {
    return Programmed(outcome, UpdateProcedure::Family10Block, block,
                      ProgramFamily10Image(context, path, true, true, block));
  }
  return Programmed(outcome, UpdateProcedure::Family10Legacy, block,
                    ProgramFamily10ImageLegacy(context, settings, path, true, true, block));
}

}  // namespace

bool ReadUpdateMemoryBit(Transport& transport, const std::string& path) {
  std::array<std::uint8_t, 4> memory{};
  // Only bit 0 of the first byte read counts. A failed read gives false, so the merge sees the bit
  // as clear.
  return CmdReadMemory(transport, path, memory, kMemoryBitAddress) && (memory[0] & kMemoryBitMask) != 0;
}

bool IsWritableImageSize(std::uint8_t family, std::size_t size) {
  // Family 13 needs the whole block present at its offset, so a size of exactly offset plus block
  // size passes. Family 10 needs at least one byte past its block, so a size of exactly
  // kConfigSize10 fails. Any family other than kFamilyQrs642 is held to the family-10 rule.
  return family == kFamilyQrs642 ? size >= kConfigOffset13 + kConfigSize13 : size > kConfigSize10;
}

namespace {

// The device at path is asked who it is before anything else: a device
// plugged in there since the details refresh identified the path (before
// the rescan noticed) was never identified, and nothing is written to it.
UpdateOutcome Update(const Context& context, const TransferSettings& settings, const std::string& path,
                     ChipId chipId) {
  UpdateOutcome outcome;
  outcome.path = path;
  outcome.family = ChipFamilyOf(chipId);
  // Families that are not updated skip the identification and reach UnsupportedFamily below.
  if (IsUpdatedFamily(outcome.family) && IdentifyChip(context, path) != chipId) {
    return Failed(outcome, UpdateFailure::DeviceChanged);
  }
  switch (outcome.family) {
    case kFamilyQrs642:
      return Update13(context, path, outcome);
    case kFamilyQrs641:
      return Update10(context, settings, path, chipId, outcome);
    default:
      return Failed(outcome, UpdateFailure::UnsupportedFamily);
  }
}

std::string_view FailureText(UpdateFailure failure) {
  switch (failure) {
    case UpdateFailure::NoDevice:
      return "no device was selected";
    case UpdateFailure::UnsupportedFamily:
      return "the controller is neither a QRS641 nor a QRS642";
    case UpdateFailure::DeviceChanged:
      return "the device at the path is not the one identified";
    case UpdateFailure::NoEmbeddedImage:
      return "there is no image for the controller";
    case UpdateFailure::ConfigBlockUnreadable:
      return "the configuration block could not be read";
    case UpdateFailure::ProgrammingFailed:
      return "the image was not written and verified";
    case UpdateFailure::None:
      break;
  }
  return "it did not succeed";
}

// "0x0000" to "0xFFFFFF": four hex digits at least.
std::string HexAddress(std::uint64_t address) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string digits;
  // The do-while gives at least one digit and pads to four: 0x2A gives "0x002A", and 0x12345 gives
  // "0x12345".
  do {
    digits.insert(digits.begin(), kDigits[address & 0xF]);
    address >>= 4;
  } while (address != 0 || digits.size() < 4);
  return "0x" + digits;
}

}  // namespace

std::string FailedRunText(const UpdateOutcome& outcome) {
  std::string text = "update of " + (outcome.path.empty() ? std::string("no device") : outcome.path) +
                     " failed: " + std::string(FailureText(outcome.failure));
  const FlashWork& work = outcome.work;
  text += work.flashChanged ? "; flash changed" : "; flash unchanged";
  for (std::size_t i = 0; i < work.written.size(); ++i) {
    const FlashRange& range = work.written[i];
    text += std::string(i == 0 ? " (written " : ", ") + HexAddress(range.address) + "-" +
            HexAddress(std::uint64_t{range.address} + range.length - 1);
  }
  if (!work.written.empty()) text += ")";
  for (std::size_t i = 0; i < work.failures.size(); ++i) {
    text += std::string(i == 0 ? "; failed requests: " : ", ") + TransportErrorName(work.failures[i]);
  }
  if (work.flashStayedBusy) text += "; the flash stayed busy";
  return text;
}

UpdateOutcome RunUpdate(const Context& context, const TransferSettings& settings, const std::string& path,
                        ChipId chipId) {
  // The recorder is made before Update, so it sees every request of the run, the identification
  // included. Its Work is read only after Update returns.
  FlashWorkRecorder recorder(context.transport);
  UpdateOutcome outcome = Update(context, settings, path, chipId);
  outcome.work = recorder.Work();
  return outcome;
}

}  // namespace qfw
