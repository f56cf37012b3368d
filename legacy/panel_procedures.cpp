/*
 * Looks up a chip family's panel procedure in the family table and sends the Run button to the
 * serial-flash, family-6 NVRAM or parallel-ROM update.
 */
#include "legacy/panel_procedures.h"

#include "legacy/family6_nvram_update.h"
#include "legacy/rom_procedures.h"
#include "legacy/serial_flash_procedures.h"

namespace qfw {

PanelProcedure ProcedureOfFamily(std::uint8_t family) {
  return ChipFamilyFacts(family).procedure;
}

void RunPanelProcedure(const Context& context, const PanelChoices& choices, const std::string& path,
                       std::uint8_t family) {
  switch (ProcedureOfFamily(family)) {
    case PanelProcedure::SerialFlash:
      (void)LegacySerialFlashUpdate(context, choices, path);
      break;
    case PanelProcedure::Family6Nvram:
      (void)Family6NvramUpdate(context, path);
      break;
    case PanelProcedure::ParallelRom:
      RomUpdate(context, choices, path);
      break;
    // A family with no procedure sends nothing to the device.
    case PanelProcedure::None:
      break;
  }
}

}  // namespace qfw
