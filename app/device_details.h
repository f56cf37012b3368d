#pragma once
// The details of one device: chip, flash, firmware version and status, and
// which options of the developer panel apply to its family. Sends only
// commands that read.

#include <functional>
#include <optional>
#include <string>

#include "device/chip_family.h"
#include "device/context.h"

namespace qfw {

// Which group of the detail fields and panel options a family gets, by the
// developer panel's procedure for it.
enum class DetailsPanel {
  SerialFlash,   // the serial-flash procedures: the flash type is shown
  A1Chip,        // the parallel-ROM procedures: the A1 Chip option
  NotSupported,  // no procedure, the updated families included
};

enum class FileCheck { NotChecked, Fits, DoesNotFit };

struct DeviceDetails {
  ChipId chipId = 0;
  DetailsPanel panel = DetailsPanel::NotSupported;
  bool showNvram = false;           // a family with an NVRAM area: the 4K NVRAM option
  std::optional<int> amicModel;     // detected for the serial-flash families only
  std::string chipName;
  std::string flashText;            // "AMIC", the vendor by flash kind, or empty
  std::string versionText;          // "Ver 1.02.03", "Ver 2.05", the family's default, or empty
  std::string statusText;           // empty, "The chip not support Firmware Update!" or "Not Quorell Chip!!"
  FileCheck fileCheck = FileCheck::NotChecked;
};

DetailsPanel PanelOfFamily(std::uint8_t family);

// Hears the outcome of the firmware file's check as soon as the chip is
// identified, before the other details are read.
using FileCheckReport = std::function<void(FileCheck)>;

// Identifies the device at path and reads its details. A firmware file,
// when given, is checked against the chip right after its identification
// (a file that cannot be opened is reported through the host's message box
// and does not fit), and report, when given, hears the outcome then.
DeviceDetails ReadDeviceDetails(const Context& context, const std::string& path,
                                const std::optional<std::string>& firmwareFile, const FileCheckReport& report = {});

}  // namespace qfw
