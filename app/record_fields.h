#pragma once
// The fields that the records of jobs and the terminal program's answers
// share: a bridge's stable id and the image an update writes.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/update_image.h"
#include "device/bridge_identity.h"

namespace qfw {

// The stable id of a bridge: "usb:" and its USB port path, then "/" and
// its USB serial number when it has one ("usb:1-2.3/QR0001"); nothing when
// discovery cannot tell.
std::optional<std::string> DeviceId(const std::optional<BridgeIdentity>& identity);

// The image an update would write: name, version (null when the
// controller's firmware version could not be read) and source.
nlohmann::json ImageJson(const UpdateImage& image);

}  // namespace qfw
