/*
 * Builds, writes, reads and compares the JSON records kept beside flash backups. RecordOf
 * fingerprints the flash by its size and SHA-256. RecordJson writes the record with a format tag.
 * ParseRecord accepts only text that has that tag, a device object and an unsigned size.
 * BackupMismatch first checks the backup bytes against the fingerprint and then the device
 * identity through SameBridge.
 */
#include "app/backup_record.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "device/bytes.h"
#include "app/sha256.h"

namespace qfw {
namespace {

using nlohmann::json;

// ParseRecord rejects any record whose format string is not exactly this text, so changing it
// makes existing records unreadable.
constexpr std::string_view kFormat = "qfwupdate flash backup 1";
constexpr int kJsonIndent = 2;

// A missing field or a non-string value reads as an empty string rather than an error.
std::string Text(const json& object, std::string_view name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::filesystem::path RecordFileOf(const std::filesystem::path& backup) {
  std::filesystem::path record = backup;
  // The suffix is appended to the whole name, so "a.bin" becomes "a.bin.json" and the extension is
  // not replaced.
  record += ".json";
  return record;
}

BackupRecord RecordOf(const BackupSubject& device, std::span<const std::uint8_t> flash, std::string program,
                      std::string time) {
  return BackupRecord{.device = device,
                      .flashSize = flash.size(),
                      .sha256 = Sha256Hex(flash),
                      .time = std::move(time),
                      .program = std::move(program)};
}

std::string RecordJson(const BackupRecord& record) {
  const BackupSubject& d = record.device;
  // A device without a bridge is written with an empty port and serial. ParseRecord turns both
  // empty back into no bridge.
  const json device{{"path", d.path},
                    {"usbPort", d.bridge ? d.bridge->port : ""},
                    {"usbSerial", d.bridge ? d.bridge->serial : ""},
                    {"chipId", HexNumber(d.chipId)},
                    {"chip", d.chipName},
                    {"firmware", d.firmware}};
  const json object{{"format", kFormat},     {"device", device},     {"flashSize", record.flashSize},
                    {"sha256", record.sha256}, {"time", record.time}, {"program", record.program}};
  // A name that is not UTF-8 is kept with U+FFFD in its place, never an exception half-way through a job.
  return object.dump(kJsonIndent, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<BackupRecord> ParseRecord(std::string_view text) {
  // Parsing with exceptions off turns invalid JSON into a discarded value. That value is not an
  // object, so the text is rejected.
  const json object = json::parse(text, nullptr, false);
  if (!object.is_object() || Text(object, "format") != kFormat) return std::nullopt;
  const auto device = object.find("device");
  const auto size = object.find("flashSize");
  // flashSize must be an unsigned integer, so a negative or fractional size rejects the record.
  if (device == object.end() || !device->is_object() || size == object.end() || !size->is_number_unsigned()) {
    return std::nullopt;
  }
  BackupRecord record{.flashSize = size->get<std::uint64_t>(),
                      .sha256 = Text(object, "sha256"),
                      .time = Text(object, "time"),
                      .program = Text(object, "program")};
  record.device.path = Text(*device, "path");
  const std::string port = Text(*device, "usbPort");
  const std::string serial = Text(*device, "usbSerial");
  if (!port.empty() || !serial.empty()) record.device.bridge = BridgeIdentity{port, serial};
  // strtoul reads the text as hexadecimal and gives 0 for a missing or non-hex chipId, without any
  // error.
  record.device.chipId = static_cast<ChipId>(std::strtoul(Text(*device, "chipId").c_str(), nullptr, 16));
  record.device.chipName = Text(*device, "chip");
  record.device.firmware = Text(*device, "firmware");
  // Only the length of the digest is checked here. Its characters are compared only later, against
  // the computed hash.
  if (record.sha256.size() != 64) return std::nullopt;
  return record;
}

// A serial number on one side only is not the same device: a bridge that
// reports none on the port where A1 was saved may be any other.
bool SameBridge(const std::optional<BridgeIdentity>& a, const std::optional<BridgeIdentity>& b) {
  // If either side has no identity at all, the two never count as the same bridge.
  if (!a || !b) return false;
  // For example, serial "QR0001" against no serial is false even on the same port.
  if (!a->serial.empty() || !b->serial.empty()) return a->serial == b->serial;
  // Without serials on either side, the ports must be equal and not empty.
  return !a->port.empty() && a->port == b->port;
}

std::string DescribeBridge(const std::optional<BridgeIdentity>& bridge) {
  // A bridge whose port is empty is described as unknown even if it has a serial.
  if (!bridge || bridge->port.empty()) return "an unknown USB port";
  return DescribeIdentity(*bridge);
}

std::optional<std::string> BackupMismatch(const BackupRecord& record, std::span<const std::uint8_t> bytes,
                                          const BackupSubject& device, bool otherDeviceAllowed) {
  // The integrity check comes first and otherDeviceAllowed does not skip it. A file that changed
  // is refused even when writing to another device is allowed.
  if (record.flashSize != bytes.size() || record.sha256 != Sha256Hex(bytes)) {
    return "its bytes are not the ones its record names (the SHA-256 or the size differs): it changed since it "
           "was saved";
  }
  if (otherDeviceAllowed || SameBridge(record.device.bridge, device.bridge)) return std::nullopt;
  return "it is the backup of another device (" + DescribeBridge(record.device.bridge) + ", " +
         record.device.chipName + ", saved " + record.time + "); this is " + DescribeBridge(device.bridge) +
         ". Give --other-device to write it anyway (the device keeps its own configuration block unless --whole "
         "is given too)";
}

}  // namespace qfw
