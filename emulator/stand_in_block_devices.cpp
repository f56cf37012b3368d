/*
 * Judges a device name by the file type of the same-named entry in the configured folder. A
 * regular file maps to Free and a FIFO to Claimed; every other case maps to Unknown with a reason.
 */
#include "emulator/stand_in_block_devices.h"

namespace qfw::emu {

BlockDeviceProbe StandInBlockDevices::Probe(const std::string& name) {
  if (!folder_) return {BlockDeviceUse::Unknown, "the emulated machine has no device folder for " + name};
  const std::filesystem::path node = *folder_ / name;
  std::error_code error;
  // symlink_status does not follow links, so a symlink falls to default; with the error_code
  // overload a failed look yields type none instead of throwing.
  switch (std::filesystem::symlink_status(node, error).type()) {
    case std::filesystem::file_type::regular:
      return {BlockDeviceUse::Free, {}};
    case std::filesystem::file_type::fifo:
      return {BlockDeviceUse::Claimed, {}};
    case std::filesystem::file_type::not_found:
      return {BlockDeviceUse::Unknown, "there is no node " + node.string()};
    case std::filesystem::file_type::none:
      return {BlockDeviceUse::Unknown, "cannot look at " + node.string() + ": " + error.message()};
    default:
      return {BlockDeviceUse::Unknown, node.string() + " is not a block device"};
  }
}

}  // namespace qfw::emu
