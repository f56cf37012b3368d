#pragma once
// The names under which firmware archives address a bridge, as the Linux
// firmware tools derive them: instance IDs made of the USB vendor and
// product ids the controller reports in its chip information and of its
// chip family, and for each the GUID an archive's metainfo provides
// (a name-based UUID, version 5, of the instance ID).
//
//   USB\VID_3C5A&PID_0642            any device with these USB ids
//   USB\VID_3C5A&PID_0642&FAMILY_13  a controller of chip family 13 with them

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qfw {

struct InstanceId {
  std::string id;    // "USB\VID_3C5A&PID_0642&FAMILY_13"
  std::string guid;  // lower-case, 8-4-4-4-12 hex digits
};

// The namespace the GUIDs of instance IDs are made in.
inline constexpr std::string_view kInstanceIdNamespace = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// The version-5 UUID of text in the namespace, as lower-case text.
std::string NameBasedGuid(std::string_view text, std::string_view nameSpace = kInstanceIdNamespace);

// The bridge's instance IDs, the broadest first.
std::vector<InstanceId> BridgeInstanceIds(std::uint16_t vendorId, std::uint16_t productId, std::uint8_t family);

// The USB ids in a chip-information answer (bytes 2-5, high byte first),
// when it carries the record's magic.
struct UsbIds {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};
std::optional<UsbIds> UsbIdsFromChipInfo(std::span<const std::uint8_t> info, std::size_t transferred);

}  // namespace qfw
