#pragma once
// What to tell a user whose device node could not be opened for lack of
// permission (TransportError::AccessDenied).

#include <string>

namespace qfw {

// The ways to get access to the bridge at path: the helper, root, or a
// udev rule that matches the bridges alone (by their USB vendor ids).
std::string AccessDeniedAdvice(const std::string& path);

// The same for a message box, which wraps its text itself: short
// paragraphs, and whatever is to be copied (the udev rule, the command that
// loads it) on lines of its own, without spaces a box could break them at.
std::string AccessDeniedBoxText(const std::string& path);

}  // namespace qfw
