#pragma once
// Whether a firmware archive is for a bridge: its metainfo must provide the
// GUID of one of the bridge's instance IDs.

#include <string>
#include <vector>

#include "app/firmware_archive.h"
#include "app/instance_ids.h"
#include "device/context.h"

namespace qfw {

// The instance IDs of the controller at path (family 13 or 10) from its
// chip information; none when it gives no chip information. Sends only the
// chip-information read.
std::vector<InstanceId> ReadInstanceIds(const Context& context, const std::string& path, std::uint8_t family);

bool ArchiveFits(const ArchiveRelease& release, const std::vector<InstanceId>& ids);

// Why the archive at archivePath is not used for the device at devicePath,
// naming what the archive is for and what the device is.
std::string ArchiveMismatch(const std::string& archivePath, const ArchiveRelease& release,
                            const std::string& devicePath, const std::vector<InstanceId>& ids);

// "USB\VID_3C5A&PID_0642 (87961c0f-...), ...".
std::string InstanceIdsText(const std::vector<InstanceId>& ids);

}  // namespace qfw
