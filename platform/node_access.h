#pragma once
// Whether this program may open a device node itself.

#include <string>

namespace qfw {

// The program runs as root (effective user 0).
bool RunningAsRoot();

// Opening path for reading and writing would be refused for lack of
// permission (a node that is missing is not refused for that).
bool NodeAccessDenied(const std::string& path);

}  // namespace qfw
