#pragma once
// What the program knows about each candidate device after asking it:
// identity, chip, firmware version and flash. Used by the listing of the
// programs; it sends only commands that read.

#include <optional>
#include <string>
#include <vector>

#include "app/instance_ids.h"
#include "app/image_file.h"
#include "app/update_record.h"
#include "app/update_image.h"
#include "device/candidate_paths.h"
#include "device/chip_family.h"
#include "device/bridge_identity.h"
#include "device/context.h"
#include "device/discovery.h"
#include "device/flash_kind.h"
#include "flash/embedded_image.h"

namespace qfw {

struct DeviceReport {
  std::string path;
  std::string interfaceClass;  // "disk" or "cdrom"
  // The USB port and serial number discovery gives for the path, when it can.
  std::optional<BridgeIdentity> identity;
  // Set when the device could not be opened; then nothing else was asked.
  std::optional<TransportError> openError;
  std::string openDetail;
  std::string vendor;   // INQUIRY vendor identification, trimmed
  std::string product;  // INQUIRY product identification, trimmed
  ChipId chipId = 0;
  bool supported = false;       // family 10 or 13
  std::string firmwareVersion;  // "Ver 67.01.00", or the family's default text
  std::optional<FlashKind> flashKind;  // asked for supported controllers only
  bool alreadyUpdated = false;         // supported and holding the embedded image
  FlashCheck flash;                    // supported: what the already-updated check found
  std::optional<UpdateImage> image;    // supported: the image an update would write
  // Supported: the names firmware archives address it by (from its chip information).
  std::vector<InstanceId> instanceIds;
  // Why the firmware archive given is not for it, when it is not.
  std::optional<std::string> archiveMismatch;
  // The record of an update of this bridge that never finished.
  std::optional<UpdateRecord> unfinished;
};

// Identifies one device.
DeviceReport ReportDevice(const Context& context, const std::string& path, std::string interfaceClass);

// Discovers the candidates (up to limit) and reports each, disks first;
// with records, each report carries its bridge's record of an unfinished
// update.
std::vector<DeviceReport> ReportDevices(const Context& context, DeviceDiscovery& discovery,
                                        const UpdateRecords* records = nullptr,
                                        std::size_t limit = kMaxCandidatePaths);

// The bridge's identity, and its record of an unfinished update from
// records when given.
void AddUnfinishedUpdate(DeviceReport& report, DeviceDiscovery& discovery, const UpdateRecords* records);

// With a firmware archive as the user's file: a device the archive is not
// for has no image to write, and says why. Sends nothing.
void MatchArchive(DeviceReport& report, const ImageFile* file);

// Supported, not holding the image yet, and no image to write to it.
bool LacksImage(const DeviceReport& report);

// Supported, and its flash could not be read: whether it needs the update
// is not known.
bool FlashUnreadable(const DeviceReport& report);

// What the update would do with the device: "needs the update (...what
// differs...)", "already holds the firmware image", "no firmware image for
// it in this build", "not supported" or "cannot open".
std::string UpdateState(const DeviceReport& report);

// Why a device needs the update, when its flash was compared with the
// image: "the flash holds another build of 67.01" when the controller
// reports the image's version (the chip's version alone does not decide),
// else "the flash does not hold FW6701". Empty when there is nothing to say.
std::string FlashDifferenceText(const DeviceReport& report);

// A human-readable block of lines for one device.
std::string FormatReport(const DeviceReport& report);

}  // namespace qfw
