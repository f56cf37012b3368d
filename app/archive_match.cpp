/*
 * Decides whether a firmware archive suits a bridge and words the message when it does not.
 * ReadInstanceIds turns the bridge's chip information into instance IDs. ArchiveFits compares
 * their GUIDs with the archive's provides list. ArchiveMismatch uses InstanceIdsText to name both
 * sides.
 */
#include "app/archive_match.h"

#include <algorithm>
#include <array>

#include "device/commands.h"

namespace qfw {

std::vector<InstanceId> ReadInstanceIds(const Context& context, const std::string& path, std::uint8_t family) {
  std::array<std::uint8_t, 16> info{};
  const TransferResult result = CmdReadChipInfo(context.transport, path, info);
  // A failed chip-information read, or chip information without USB ids, gives an empty list.
  // ArchiveFits never matches an empty list, because any_of over nothing is false.
  if (!result.ok) return {};
  const auto usb = UsbIdsFromChipInfo(info, result.transferred.value_or(0));
  return usb ? BridgeInstanceIds(usb->vendor, usb->product, family) : std::vector<InstanceId>{};
}

// One provided GUID matching any one instance ID is enough.
bool ArchiveFits(const ArchiveRelease& release, const std::vector<InstanceId>& ids) {
  return std::ranges::any_of(ids, [&release](const InstanceId& id) {
    return std::ranges::find(release.metainfo.provides, id.guid) != release.metainfo.provides.end();
  });
}

std::string InstanceIdsText(const std::vector<InstanceId>& ids) {
  std::string text;
  for (const InstanceId& id : ids) text += (text.empty() ? "" : ", ") + id.id + " (" + id.guid + ")";
  return text;
}

std::string ArchiveMismatch(const std::string& archivePath, const ArchiveRelease& release,
                            const std::string& devicePath, const std::vector<InstanceId>& ids) {
  const FirmwareMetainfo& info = release.metainfo;
  std::string provides;
  for (const std::string& guid : info.provides) provides += (provides.empty() ? "" : ", ") + guid;
  // Without a name the component id stands alone; otherwise it follows the name in parentheses.
  const std::string what = info.name.empty() ? info.componentId : info.name + " (" + info.componentId + ")";
  const std::string device = ids.empty() ? devicePath + ", whose USB ids could not be read"
                                         : devicePath + ", which is " + InstanceIdsText(ids);
  return archivePath + " is firmware for " + what + ", the devices " + provides + "; not for " + device + ".";
}

}  // namespace qfw
