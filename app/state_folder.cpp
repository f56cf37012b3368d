#include "app/state_folder.h"

#include <string_view>

namespace qfw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramFolder = "qfwupdate";

}  // namespace

std::optional<fs::path> StateDirectory(const std::optional<std::string>& xdgStateHome,
                                       const std::optional<std::string>& home) {
  if (xdgStateHome && fs::path(*xdgStateHome).is_absolute()) return fs::path(*xdgStateHome) / kProgramFolder;
  if (home && !home->empty()) return fs::path(*home) / ".local" / "state" / kProgramFolder;
  return std::nullopt;
}

}  // namespace qfw
