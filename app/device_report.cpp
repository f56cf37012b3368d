/*
 * Builds a DeviceReport per path. INQUIRY comes first, and a device that cannot be opened stops
 * there with its error. Next come chip identification and the firmware version, and, for updated
 * families only, the flash kind, the flash check and the update image. ReportDevices does this for
 * each candidate path and attaches the identity and any unfinished-update record. MatchArchive,
 * LacksImage, FlashUnreadable and FlashDifferenceText derive the states that UpdateState and
 * FormatReport turn into text.
 */
#include "app/device_report.h"

#include <array>
#include <cstdio>

#include "app/archive_match.h"
#include "device/bytes.h"
#include "app/firmware_version.h"
#include "device/candidate_paths.h"
#include "device/chip_identification.h"
#include "device/commands.h"
#include "device/flash_identification.h"
#include "flash/embedded_image.h"

namespace qfw {
namespace {

std::string Trimmed(std::span<const std::uint8_t> bytes) {
  std::string text(bytes.begin(), bytes.end());
  // Trailing spaces and NUL bytes are both cut. The two-character string is needed because a plain
  // "\0" literal would read as an empty C string. For example, "DISK    " becomes "DISK", and all
  // padding becomes "".
  const auto end = text.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string{} : text.substr(0, end + 1);
}

// The firmware version, and the USB ids of a supported controller, from
// one chip-information read.
std::string FirmwareVersion(Transport& t, DeviceReport& report, std::uint8_t family) {
  std::array<std::uint8_t, 16> info{};
  const TransferResult result = CmdReadChipInfo(t, report.path, info);
  // A failed read returns the family's default text and leaves instanceIds empty.
  if (!result.ok) return DefaultVersionText(family);
  const auto usb = UsbIdsFromChipInfo(info, result.transferred.value_or(0));
  // Instance ids are set only when the USB ids decode and report.supported is true, so
  // ReportDevice must set supported before calling this.
  if (usb && report.supported) report.instanceIds = BridgeInstanceIds(usb->vendor, usb->product, family);
  return VersionTextFromChipInfo(info, result.transferred.value_or(0));
}

// The kind the controller reports, or the one the id probes find.
std::optional<FlashKind> ReportedFlashKind(Transport& t, const std::string& path) {
  std::array<std::uint8_t, 4> kind{};
  if (!CmdReadFlashKind(t, path, kind)) return std::nullopt;
  // A known kind is taken as reported. kFlashKindUnknown falls back to the id probes, and a failed
  // read gives no kind at all.
  if (kind[0] != kFlashKindUnknown) return kind[0];
  FlashDetection detection;
  DetectFlashKind(t, path, detection);
  return detection.kind;
}

}  // namespace

DeviceReport ReportDevice(const Context& context, const std::string& path, std::string interfaceClass) {
  Transport& t = context.transport;
  DeviceReport report{.path = path, .interfaceClass = std::move(interfaceClass)};
  std::array<std::uint8_t, 40> inquiry{};
  // A failed INQUIRY on a node that did open goes on. Only a device that could not be opened ends
  // the report here.
  if (!Inquiry(t, path, inquiry) && !t.LastResult().opened) {
    report.openError = t.LastResult().error;
    report.openDetail = t.LastResult().detail;
    return report;
  }
  // Vendor is bytes 8 to 15 and product is bytes 16 to 31 of the INQUIRY data, both held in the
  // 40-byte buffer.
  report.vendor = Trimmed(std::span(inquiry).subspan(8, 8));
  report.product = Trimmed(std::span(inquiry).subspan(16, 16));
  report.chipId = IdentifyChip(context, path);
  const std::uint8_t family = ChipFamilyOf(report.chipId);
  report.supported = IsUpdatedFamily(family);
  report.firmwareVersion = FirmwareVersion(t, report, family);
  if (report.supported) {
    report.flashKind = ReportedFlashKind(t, path);
    report.flash = CheckFlashHoldsImage(context, path);
    // Only a check that finds Image marks the device updated. Unreadable and Other both leave
    // alreadyUpdated false.
    report.alreadyUpdated = report.flash.holding == FlashHolding::Image;
    report.image = FindUpdateImage(context, path, family);
  }
  return report;
}

std::vector<DeviceReport> ReportDevices(const Context& context, DeviceDiscovery& discovery,
                                        const UpdateRecords* records, std::size_t limit) {
  const CandidatePaths candidates = FindCandidatePaths(discovery, context.host.debug, limit);
  std::vector<DeviceReport> reports;
  for (std::size_t i = 0; i < candidates.paths.size(); ++i) {
    // The first diskCount paths are labelled "disk" and the rest "cdrom", following the order of
    // the candidates.
    reports.push_back(ReportDevice(context, candidates.paths[i], i < candidates.diskCount ? "disk" : "cdrom"));
    AddUnfinishedUpdate(reports.back(), discovery, records);
  }
  return reports;
}

void AddUnfinishedUpdate(DeviceReport& report, DeviceDiscovery& discovery, const UpdateRecords* records) {
  report.identity = discovery.IdentityOf(report.path);
  // Identity is always refreshed. Without records, unfinished keeps its earlier value.
  if (records != nullptr) report.unfinished = records->Find(report.identity, report.path);
}

void MatchArchive(DeviceReport& report, const ImageFile* file) {
  // Only an image that came from the user's file, with an archive behind it, is matched. Every
  // other case returns unchanged.
  if (file == nullptr || !file->archive || !report.image || report.image->source != ImageSource::File) return;
  if (ArchiveFits(*file->archive, report.instanceIds)) return;
  // A mismatch marks the image Absent, so LacksImage then treats the device as having no image,
  // and UpdateState asks for --image.
  report.image->source = ImageSource::Absent;
  report.archiveMismatch = ArchiveMismatch(file->path, *file->archive, report.path, report.instanceIds);
}

bool FlashUnreadable(const DeviceReport& r) {
  return r.supported && r.flash.holding == FlashHolding::Unreadable;
}

std::string FlashDifferenceText(const DeviceReport& r) {
  // Text appears only for a supported device whose flash holds Other and whose image has a name.
  // Image or Unreadable holdings give an empty string.
  if (!r.supported || r.flash.holding != FlashHolding::Other || !r.image || r.image->name.empty()) return {};
  if (r.image->reportedVersion) return "the flash holds another build of " + r.image->version;
  return "the flash does not hold " + r.image->name;
}

bool LacksImage(const DeviceReport& r) {
  // A device already holding the image never lacks one, even when no image is known for it.
  return r.supported && !r.alreadyUpdated && (!r.image || r.image->source == ImageSource::Absent);
}

std::string FormatReport(const DeviceReport& r) {
  std::string text = r.path + " (" + r.interfaceClass + ")\n";
  if (r.unfinished) text += "  warning:  " + InterruptedText(*r.unfinished) + ".\n";
  if (r.openError) {
    const std::string error(TransportErrorName(*r.openError));
    text += "  cannot open: " + error;
    // The detail adds to the error's name, never repeats it.
    if (!r.openDetail.empty() && r.openDetail != error) text += " (" + r.openDetail + ")";
    return text + "\n";
  }
  text += "  device:   " + r.vendor + (r.product.empty() ? "" : " " + r.product) + "\n";
  text += "  chip:     " + std::string(ChipName(ChipFamilyOf(r.chipId))) + ", ChipId " + HexNumber(r.chipId) + "\n";
  text += "  firmware: " + (r.firmwareVersion.empty() ? std::string("(not a Quorell chip)") : r.firmwareVersion) + "\n";
  if (r.flashKind) {
    text += "  flash:    " + std::string(FlashVendorName(*r.flashKind)) + " (kind " + std::to_string(*r.flashKind) + ")\n";
  }
  text += "  update:   " + UpdateState(r) + "\n";
  if (r.image) text += "  image:    " + ImageText(*r.image) + "\n";
  if (r.archiveMismatch) text += "  archive:  " + *r.archiveMismatch + "\n";
  return text;
}

// The checks run in a fixed priority: open errors, then support, then a missing image, then an
// unreadable flash, then already updated. A device with no image therefore reports that even when
// its flash could not be read.
std::string UpdateState(const DeviceReport& r) {
  if (r.openError == TransportError::InUse) return "in use by another program";
  if (r.openError) return "cannot open";
  if (!r.supported) return "not supported";
  if (LacksImage(r)) return "no firmware image for it in this build (give one with --image FILE)";
  if (FlashUnreadable(r)) return "unknown: the flash could not be read (switch the bridge off and on, then look again)";
  if (r.alreadyUpdated) return "already holds the firmware image";
  const std::string why = FlashDifferenceText(r);
  return why.empty() ? "needs the update" : "needs the update: " + why;
}

}  // namespace qfw
