/*
 * Keeps only the wrapped discovery's paths whose lower-cased form equals the stored path.
 */
#include "app/single_path_discovery.h"

#include "app/device_scan.h"

namespace qfw {

std::vector<std::string> SinglePathDiscovery::Only(std::vector<std::string> paths) const {
  std::erase_if(paths, [&](const std::string& path) { return LowerCasePath(path) != path_; });
  return paths;
}

}  // namespace qfw
