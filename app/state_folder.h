#pragma once
// The program's state folder: $XDG_STATE_HOME/qfwupdate or, without it,
// ~/.local/state/qfwupdate. Backups of the terminal program and the records
// of unfinished updates are kept there.

#include <filesystem>
#include <optional>
#include <string>

namespace qfw {

// Nothing when neither an absolute XDG_STATE_HOME nor HOME is known.
std::optional<std::filesystem::path> StateDirectory(const std::optional<std::string>& xdgStateHome,
                                                    const std::optional<std::string>& home);

// Creates dir and the folders above it (only the owner may enter the new
// folder); the reason when it cannot, naming dir.
std::optional<std::string> CreateStateFolder(const std::filesystem::path& dir);

}  // namespace qfw
