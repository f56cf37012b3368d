#pragma once
// The firmware update of one device: the merge of its configuration block
// with the embedded image's, the programming by family, and the reset that
// makes a family-13 controller start the new firmware.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/chip_family.h"
#include "device/context.h"
#include "device/flash_work.h"
#include "flash/transfer_settings.h"

namespace qfw {

enum class UpdateProcedure {
  None,             // nothing was programmed
  Family13Block,    // ProgramFamily13Image
  Family10Block,    // ProgramFamily10Image
  Family10Legacy,   // ProgramFamily10ImageLegacy
};

enum class UpdateFailure {
  None,
  NoDevice,               // no device was selected; nothing was sent
  UnsupportedFamily,      // neither 10 nor 13; nothing was sent
  DeviceChanged,          // the device at the path is not the one identified; nothing was written
  NoEmbeddedImage,        // this build carries no image for the device; nothing was written
  ConfigBlockUnreadable,  // the device's ConfigBlock could not be read; nothing was written
  ProgrammingFailed,      // the procedure did not write and verify the image
};

// What a run did: what it wrote, whether it succeeded, and if not, at which
// step it stopped and what its requests met on the way.
struct UpdateOutcome {
  std::string path;  // the device of the run
  std::uint8_t family = 0;
  bool result = false;
  UpdateProcedure programmed = UpdateProcedure::None;
  UpdateFailure failure = UpdateFailure::None;
  // The merged ConfigBlock handed to the procedure; empty when none was.
  std::vector<std::uint8_t> configBlock;
  bool resetSent = false;  // family 13 after success: CmdDeviceReset
  // What the run's flash commands did: whether the flash changed, where they
  // wrote, why requests failed, whether the flash stayed busy.
  FlashWork work;
};

// Whether an image of size bytes is one the run can write to a controller
// of the family (13 or 10): family 13 one that holds its ConfigBlock,
// family 10 one longer than its ConfigBlock.
bool IsWritableImageSize(std::uint8_t family, std::size_t size);

// The family-10 controller memory bit that decides bit 1 of the merged
// block's byte 47; clear when the memory cannot be read.
bool ReadUpdateMemoryBit(Transport& transport, const std::string& path);

// A failed run in one line, for the diagnostics: the step it stopped at and
// what it left behind, e.g. "update of /dev/sg1 failed: the image was not
// written and verified; flash changed (written 0x0000-0xFFFF); failed
// requests: no such device".
std::string FailedRunText(const UpdateOutcome& outcome);

// Updates the device at path, chosen by the family and revision of chipId.
// Progress and status go to context.host.progress.
UpdateOutcome RunUpdate(const Context& context, const TransferSettings& settings, const std::string& path,
                        ChipId chipId);

}  // namespace qfw
