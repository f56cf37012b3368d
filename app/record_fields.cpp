/*
 * DeviceId joins a bridge's port and serial into its id; ImageJson writes an image with its empty
 * texts as JSON null.
 */
#include "app/record_fields.h"

namespace qfw {
namespace {

using nlohmann::json;

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

}  // namespace

std::optional<std::string> DeviceId(const std::optional<BridgeIdentity>& identity) {
  // A serial alone gives no id; without a serial the id is just "usb:1-2.3".
  if (!identity || identity->port.empty()) return std::nullopt;
  return "usb:" + identity->port + (identity->serial.empty() ? "" : "/" + identity->serial);
}

json ImageJson(const UpdateImage& image) {
  return {{"name", TextOrNull(image.name)},
          {"version", TextOrNull(image.version)},
          {"source", std::string(ImageSourceKey(image.source))}};
}

}  // namespace qfw
