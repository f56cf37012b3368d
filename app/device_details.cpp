/*
 * Builds a DeviceDetails in a fixed order: identify the chip, check the optional firmware file and
 * report the result at once through the callback, fill the fields that depend on the family's
 * panel, then read the version from the chip information. Only the serial-flash panel runs AMIC
 * detection and the flash-kind read. The not-supported panel sets a status text, and ReadVersion
 * replaces it when a successful chip-information read gives no version text.
 */
#include "app/device_details.h"

#include <array>

#include "app/firmware_version.h"
#include "device/chip_identification.h"
#include "device/commands.h"
#include "device/flash_identification.h"
#include "device/flash_kind.h"
#include "legacy/firmware_file_match.h"

namespace qfw {
namespace {

constexpr std::string_view kNotSupportedText = "The chip not support Firmware Update!";
constexpr std::string_view kNotQuorellText = "Not Quorell Chip!!";
constexpr std::string_view kAmicText = "AMIC";
constexpr std::size_t kChipInfoLength = 16;
constexpr int kNoAmicFlash = -1;

// "AMIC" for a recognised AMIC part, else the vendor of the kind the
// controller reports, else nothing.
std::string FlashText(Transport& transport, const std::string& path, int amicModel) {
  // A detected AMIC model wins without sending the flash-kind read. A failed flash-kind read gives
  // an empty text.
  if (amicModel != kNoAmicFlash) return std::string(kAmicText);
  std::array<std::uint8_t, 4> kind{};
  if (!CmdReadFlashKind(transport, path, kind)) return {};
  return std::string(FlashVendorName(kind[0]));
}

void ReadVersion(Transport& transport, const std::string& path, DeviceDetails& details) {
  std::array<std::uint8_t, kChipInfoLength> info{};
  const TransferResult read = CmdReadChipInfo(transport, path, info);
  // A failed chip-information read falls back to the family's default version text and leaves
  // statusText as it was.
  if (!read.ok) {
    details.versionText = DefaultVersionText(ChipFamilyOf(details.chipId));
    return;
  }
  details.versionText = VersionTextFromChipInfo(info, read.transferred.value_or(0));
  // An empty version from a successful read sets kNotQuorellText, which overwrites the
  // kNotSupportedText set earlier for an unsupported family.
  if (details.versionText.empty()) details.statusText = kNotQuorellText;
}

}  // namespace

// Both serial-flash procedures map to SerialFlash. None, and any value the switch does not list,
// reach NotSupported after the switch.
DetailsPanel PanelOfFamily(std::uint8_t family) {
  switch (ChipFamilyFacts(family).procedure) {
    case PanelProcedure::SerialFlash:
    case PanelProcedure::Family6Nvram:
      return DetailsPanel::SerialFlash;
    case PanelProcedure::ParallelRom:
      return DetailsPanel::A1Chip;
    case PanelProcedure::None:
      break;
  }
  return DetailsPanel::NotSupported;
}

DeviceDetails ReadDeviceDetails(const Context& context, const std::string& path,
                                const std::optional<std::string>& firmwareFile, const FileCheckReport& report) {
  DeviceDetails details;
  details.chipId = IdentifyChip(context, path);
  const std::uint8_t family = ChipFamilyOf(details.chipId);
  if (firmwareFile) {
    const bool fits = MatchFirmwareFile(*firmwareFile, details.chipId, context.host.messages);
    details.fileCheck = fits ? FileCheck::Fits : FileCheck::DoesNotFit;
    if (report) report(details.fileCheck);
  }
  details.chipName = ChipName(family);
  details.panel = PanelOfFamily(family);
  if (details.panel == DetailsPanel::SerialFlash) {
    details.showNvram = ChipFamilyFacts(family).nvram.size != 0;
    details.amicModel = DetectAmicFlash(context.transport, path);
    // amicModel was assigned on the line above, so dereferencing it reads that detection result.
    details.flashText = FlashText(context.transport, path, *details.amicModel);
  } else if (details.panel == DetailsPanel::NotSupported) {
    details.statusText = kNotSupportedText;
  }
  ReadVersion(context.transport, path, details);
  return details;
}

}  // namespace qfw
