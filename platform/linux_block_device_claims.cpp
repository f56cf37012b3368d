#include "platform/linux_block_device_claims.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/errno_error.h"
#include "platform/unique_fd.h"

namespace qfw {
namespace {

BlockDeviceProbe Unknown(std::string detail) { return {BlockDeviceUse::Unknown, std::move(detail)}; }

BlockDeviceProbe OpenFailed(const std::string& node, int error) {
  switch (error) {
    case EBUSY:
      return {BlockDeviceUse::Claimed, {}};
    case ENOENT:
      return Unknown("there is no node " + node);
    case ENXIO:
    case ENODEV:
      return Unknown("no device behind " + node);
    case EACCES:
      return Unknown("no permission to open " + node + " (run as root)");
    default:
      return Unknown(ErrnoDetail("cannot open " + node, error));
  }
}

}  // namespace

BlockDeviceProbe LinuxBlockDeviceClaims::Probe(const std::string& name) {
  const std::string node = (devRoot_ / name).string();
  // Nothing but a block device is opened: opening a terminal or a pipe
  // has effects of its own, and O_EXCL means nothing there.
  struct stat status {};
  if (::lstat(node.c_str(), &status) != 0) return OpenFailed(node, errno);
  if (!S_ISBLK(status.st_mode)) return Unknown(node + " is not a block device");
  const UniqueFd fd(::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.Valid()) return OpenFailed(node, errno);
  return {BlockDeviceUse::Free, {}};
}

}  // namespace qfw
