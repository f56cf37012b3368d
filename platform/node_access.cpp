/*
 * Asks the kernel, with the effective user's rights, whether this process is root and whether it
 * may open a node.
 */
#include "platform/node_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qfw {

bool RunningAsRoot() { return ::geteuid() == 0; }

bool NodeAccessDenied(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return false;
  // Other failures, a missing node included, are not counted as denials.
  return errno == EACCES || errno == EPERM || errno == EROFS;
}

}  // namespace qfw
