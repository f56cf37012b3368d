#pragma once
// What a firmware archive's *.metainfo.xml says about the firmware it
// carries, read with libxmlb: which component it is, which devices it is
// for (the GUIDs it provides), and its release with the payload's name and
// checksums.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qfw {

struct PayloadChecksum {
  std::string kind;    // "sha1" or "sha256"
  std::string digest;  // lower-case hex
};

struct FirmwareMetainfo {
  std::string componentId;
  std::string name;
  std::string summary;
  std::vector<std::string> provides;  // firmware GUIDs, lower case
  std::string version;                // the release's
  std::vector<std::string> notes;     // the release's description: a line per paragraph or item
  std::string payload;                // the payload's file name in the archive
  std::vector<PayloadChecksum> checksums;
};

// The payload's name when the release names none.
inline constexpr std::string_view kDefaultPayloadName = "firmware.bin";

// Throws ArchiveRefusal (naming the file as name) when the XML cannot be
// read or lacks the component id, a provided GUID or a release.
FirmwareMetainfo ReadMetainfo(std::span<const std::uint8_t> xml, const std::string& name);

}  // namespace qfw
