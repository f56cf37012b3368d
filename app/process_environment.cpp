/*
 * Reads each variable through EnvironmentValue, so unset and empty come out alike as nothing, and
 * gathers them into one ProcessEnvironment.
 */
#include "app/process_environment.h"

#include <cstdlib>

namespace qfw {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  // The value is copied at once, since the pointer getenv returns may be invalidated when the
  // environment changes later.
  return std::string(value);
}

ProcessEnvironment ReadProcessEnvironment() {
  return {.xdgStateHome = EnvironmentValue("XDG_STATE_HOME"),
          .home = EnvironmentValue("HOME"),
          .sysfsRoot = EnvironmentValue("QFWUPDATE_SYSFS_ROOT"),
          .mountsFile = EnvironmentValue("QFWUPDATE_MOUNTS"),
          .swapsFile = EnvironmentValue("QFWUPDATE_SWAPS"),
          .devRoot = EnvironmentValue("QFWUPDATE_DEV_ROOT"),
          .lockFolder = EnvironmentValue("QFWUPDATE_LOCK_DIR"),
          .helperCommand = EnvironmentValue("QFWUPDATE_HELPER_COMMAND"),
          .pkiFolder = EnvironmentValue("QFWUPDATE_PKI_DIR")};
}

}  // namespace qfw
