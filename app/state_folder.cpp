/*
 * Picks the program's state folder from the given XDG state home or home directory, and creates
 * it.
 */
#include "app/state_folder.h"

#include <string_view>

namespace qfw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramFolder = "qfwupdate";

}  // namespace

std::optional<fs::path> StateDirectory(const std::optional<std::string>& xdgStateHome,
                                       const std::optional<std::string>& home) {
  // A relative XDG value is ignored, as the XDG base directory rules require, and the home
  // fallback is tried.
  if (xdgStateHome && fs::path(*xdgStateHome).is_absolute()) return fs::path(*xdgStateHome) / kProgramFolder;
  if (home && !home->empty()) return fs::path(*home) / ".local" / "state" / kProgramFolder;
  return std::nullopt;
}

std::optional<std::string> CreateStateFolder(const fs::path& dir) {
  std::error_code error;
  // An existing folder is left as it is, including its permissions.
  if (fs::is_directory(dir, error)) return std::nullopt;
  fs::create_directories(dir, error);
  if (error) return "cannot create the folder " + dir.string() + ": " + error.message();
  // Only the final folder is restricted to its owner; parents created along the way keep the
  // defaults.
  fs::permissions(dir, fs::perms::owner_all, error);
  return std::nullopt;
}

}  // namespace qfw
