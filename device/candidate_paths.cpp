/*
 * Gathers the device paths a scan will try, disk interfaces first and CD-ROM interfaces after,
 * under one shared limit, and logs each path that is dropped.
 */
#include "device/candidate_paths.h"

namespace qfw {
namespace {

// Appends the usable paths of one interface class; returns how many.
std::size_t Append(std::vector<std::string>& out, const std::vector<std::string>& found, std::size_t limit,
                   DebugOutput& debug) {
  std::size_t added = 0;
  for (const std::string& path : found) {
    if (path.size() > kMaxDevicePathLength) {
      debug.Write("device path longer than 255 characters skipped: " + path.substr(0, 64) + "...");
      continue;
    }
    // An over-long path is skipped before the limit is checked, so it takes no slot.
    if (out.size() >= limit) {
      debug.Write("more than " + std::to_string(limit) + " candidate devices; left out: " + path);
      continue;
    }
    out.push_back(path);
    ++added;
  }
  return added;
}

}  // namespace

CandidatePaths FindCandidatePaths(DeviceDiscovery& discovery, DebugOutput& debug, std::size_t limit) {
  CandidatePaths result;
  // With limit 16 and 20 disk paths, diskCount is 16 and no CD-ROM path fits.
  result.diskCount = Append(result.paths, discovery.FindUsbDiskPaths(), limit, debug);
  Append(result.paths, discovery.FindUsbCdromPaths(), limit, debug);
  return result;
}

}  // namespace qfw
