#pragma once
// What list and info say about a device, for people and as JSON: the one
// place where a device becomes a JSON object (docs/json.md).

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/device_details.h"
#include "app/device_report.h"
#include "app/record_fields.h"
#include "app/update_image.h"
#include "device/bridge_identity.h"

namespace qfw::cli {

// "needs-update", "already-updated", "no-image", "not-supported",
// "cannot-open", "in-use" or "interrupted" (an update of the bridge never
// finished: that comes first, whatever its flash holds now).
std::string StateKey(const DeviceReport& report);

// A device with the same keys in every state, null where unknown.
nlohmann::json DeviceJson(const DeviceReport& report);

// The details fields of info that a device object does not carry.
nlohmann::json DetailsJson(const DeviceDetails& details);

// The details refresh's fields and what the update would do. The developer
// panel's remark concerns its own procedures, not the update: it is shown
// only with verbose, and labelled so.
std::string InfoText(const DeviceDetails& details, const DeviceReport& report, bool verbose);

}  // namespace qfw::cli
