#pragma once
// What to tell a user whose device node could not be opened for lack of
// permission (TransportError::AccessDenied).

#include <string>

namespace qfw {

// The ways to get access to the bridge at path: the helper, root, or a
// udev rule that matches the bridges alone (by their USB vendor ids).
std::string AccessDeniedAdvice(const std::string& path);

}  // namespace qfw
