/*
 * Turns a device report and its details into the texts that list and info print, and into JSON
 * objects. StateKey folds the report into one state word, in a fixed order of precedence.
 * DeviceJson builds an object whose keys are present in every state, with null for whatever the
 * device could not tell. InfoText builds label lines aligned by Line. Fields that need an open
 * device are null when opening failed, and empty texts become null through TextOrNull.
 */
#include "app/cli/device_text.h"

#include <array>
#include <algorithm>
#include <cstdio>

#include "device/bytes.h"
#include "device/flash_kind.h"

namespace qfw::cli {
namespace {

using nlohmann::json;

// An empty text means unknown here, so it becomes JSON null rather than an empty string.
json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Null when no unfinished update is recorded. Otherwise it holds the record's start, program and
// backup (null if none), plus the same message InfoText prints as its warning.
json UnfinishedJson(const std::optional<UpdateRecord>& record) {
  if (!record) return nullptr;
  return {{"started", record->started},
          {"backup", TextOrNull(record->backup)},
          {"program", record->program},
          {"message", InterruptedText(*record)}};
}

// The flash type that the details read wins. Failing that, the vendor name and number of the
// report's flash kind are used, for example kind 3 gives "<vendor> (kind 3)". Failing both, a
// placeholder is returned.
std::string FlashTypeText(const DeviceDetails& details, const DeviceReport& report) {
  if (!details.flashText.empty()) return details.flashText;
  if (report.flashKind) {
    return std::string(FlashVendorName(*report.flashKind)) + " (kind " + std::to_string(*report.flashKind) + ")";
  }
  return "(unknown)";
}

std::string Line(const std::string& name, const std::string& value) {
  constexpr std::size_t kLabelWidth = 12;
  std::string label = name + ":";
  // Pads the label to 12 columns, with at least one space after the colon. For example, "id:" gets
  // nine spaces, while "instance id:" (12 characters) gets just one, so values line up unless a
  // label is that long.
  label.resize(std::max<std::size_t>(label.size() + 1, kLabelWidth), ' ');
  return "  " + label + value + "\n";
}

}  // namespace

// The checks run in order and the first match wins. An open error comes before everything, and
// InUse is told apart from the other open errors. A recorded unfinished update comes before the
// support, image and flash checks, so an interrupted bridge reads "interrupted" whatever its flash
// holds.
std::string StateKey(const DeviceReport& report) {
  if (report.openError == TransportError::InUse) return "in-use";
  if (report.openError) return "cannot-open";
  if (report.unfinished) return "interrupted";
  if (!report.supported) return "not-supported";
  if (LacksImage(report)) return "no-image";
  if (FlashUnreadable(report)) return "flash-unreadable";
  return report.alreadyUpdated ? "already-updated" : "needs-update";
}

json DeviceJson(const DeviceReport& r) {
  const auto id = DeviceId(r.identity);
  // This flag decides every field that only an open device can supply: after an open error those
  // fields are null, and openError and openDetail carry the reason instead.
  const bool opened = !r.openError;
  json object{{"id", id ? json(*id) : json(nullptr)},
              {"path", r.path},
              {"interfaceClass", r.interfaceClass},
              {"usbPort", r.identity ? TextOrNull(r.identity->port) : json(nullptr)},
              {"usbSerial", r.identity ? TextOrNull(r.identity->serial) : json(nullptr)},
              {"state", StateKey(r)},
              {"openError", opened ? json(nullptr) : json(TransportErrorName(*r.openError))},
              {"openDetail", opened ? json(nullptr) : TextOrNull(r.openDetail)},
              {"vendor", opened ? json(r.vendor) : json(nullptr)},
              {"product", opened ? json(r.product) : json(nullptr)},
              {"chipId", opened ? json(HexNumber(r.chipId)) : json(nullptr)},
              {"chipFamily", opened ? json(ChipFamilyOf(r.chipId)) : json(nullptr)},
              {"chipRevision", opened ? json(ChipRevisionOf(r.chipId)) : json(nullptr)},
              {"chipName", opened ? json(std::string(ChipName(ChipFamilyOf(r.chipId)))) : json(nullptr)},
              {"supported", opened ? json(r.supported) : json(nullptr)},
              {"firmwareVersion", opened ? TextOrNull(r.firmwareVersion) : json(nullptr)},
              {"flashKind", r.flashKind ? json(*r.flashKind) : json(nullptr)},
              {"flashVendor", r.flashKind ? json(std::string(FlashVendorName(*r.flashKind))) : json(nullptr)},
              {"image", r.image ? ImageJson(*r.image) : json(nullptr)},
              {"flashDifference", TextOrNull(FlashDifferenceText(r))},
              {"firstDifference", r.flash.holding == FlashHolding::Other ? json(r.flash.firstDifference) : json(nullptr)},
              {"unfinishedUpdate", UnfinishedJson(r.unfinished)}};
  nlohmann::json ids = nlohmann::json::array();
  // Each instance id becomes an object with instanceId and guid; a device with none gets an empty
  // array, not null.
  for (const InstanceId& each : r.instanceIds) ids.push_back({{"instanceId", each.id}, {"guid", each.guid}});
  object["instanceIds"] = ids;
  object["archiveMismatch"] = r.archiveMismatch ? json(*r.archiveMismatch) : json(nullptr);
  return object;
}

// Holds only the fields DeviceJson lacks. The panel's status text goes out here as panelRemark
// without the verbose condition that InfoText applies, and it is null when empty.
json DetailsJson(const DeviceDetails& details) {
  return {{"flashType", TextOrNull(details.flashText)},
          {"amicModel", details.amicModel ? json(*details.amicModel) : json(nullptr)},
          {"panelRemark", TextOrNull(details.statusText)}};
}

std::string InfoText(const DeviceDetails& details, const DeviceReport& report, bool verbose) {
  // The path heads the text. An interrupted update's warning comes first below it, then one Line
  // per field; the id, image, archive and instance lines appear only when known.
  std::string text = report.path + "\n";
  if (report.unfinished) text += Line("warning", InterruptedText(*report.unfinished) + ".");
  if (const auto id = DeviceId(report.identity)) text += Line("id", *id);
  text += Line("chip", details.chipName + " (ChipId " + HexNumber(details.chipId) + ")");
  // An empty version text is replaced by a fixed note rather than left blank.
  text += Line("firmware", details.versionText.empty() ? "(not a Quorell chip)" : details.versionText);
  text += Line("flash type", FlashTypeText(details, report));
  text += Line("drives", "(none)");  // nothing fills the Drives field
  // The product is appended after a space only when present, so a vendor alone gets no trailing
  // space.
  const std::string identity = report.vendor + (report.product.empty() ? "" : " " + report.product);
  text += Line("device", identity + " (" + report.interfaceClass + ")");
  text += Line("update", UpdateState(report));
  if (report.image) text += Line("image", ImageText(*report.image));
  if (report.archiveMismatch) text += Line("archive", *report.archiveMismatch);
  for (const InstanceId& id : report.instanceIds) text += Line("instance id", id.id + " (GUID " + id.guid + ")");
  // The details display's status concerns the developer panel's older
  // procedures; next to the update it would read as a verdict on it.
  if (verbose && !details.statusText.empty()) {
    text += Line("panel note", "\"" + details.statusText + "\" (the developer panel's note on its own procedures for "
                               "older controllers; it says nothing about this update)");
  }
  return text;
}

}  // namespace qfw::cli
