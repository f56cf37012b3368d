#pragma once
// qfwupdate --list: the attached bridges, what the update would do with
// each, and advice for nodes the user may not open. No window.

#include <optional>
#include <ostream>
#include <string>

#include "app/program_options.h"

namespace qfw {

// imageFile: the user's image (--image), which the listing says an update
// would write. Throws ImageFileRefusal when it is no image to install.
int ListDevices(const ProgramOptions& options, const std::optional<std::string>& imageFile, std::ostream& out);

}  // namespace qfw
