/*
 * Maps an errno value two ways: to a TransportError kind for the device layer, and to words for
 * file errors the user sees. Well-known file errors get fixed phrases from a table that is
 * searched from the start. Any other number falls back to the C library's message with the number
 * appended.
 */
#include "platform/errno_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace qfw {
namespace {

// The declared size must equal the number of entries listed; the lookup returns the first entry
// whose number matches.
constexpr std::array<std::pair<int, std::string_view>, 13> kFileErrorReasons{{
    {ENOSPC, "the disk is full"},
    {EDQUOT, "the disk quota is used up"},
    {EFBIG, "the file is larger than the file system or a limit allows"},
    {EROFS, "the file system is read-only"},
    {EACCES, "permission denied"},
    {EPERM, "the operation is not permitted"},
    {EIO, "an input/output error"},
    {ENOENT, "no such file or folder"},
    {ENOTDIR, "a part of the path is not a folder"},
    {EISDIR, "it is a folder"},
    {ENAMETOOLONG, "the name is too long"},
    {ELOOP, "too many symbolic links in the path"},
    {EEXIST, "a file of that name exists"},
}};

}  // namespace

TransportError TransportErrorFromErrno(int error) {
  switch (error) {
    case 0: return TransportError::None;
    case EACCES:
    case EPERM: return TransportError::AccessDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO: return TransportError::NoDevice;
    case EBUSY: return TransportError::Busy;
    case EINVAL: return TransportError::InvalidRequest;
    case ETIMEDOUT: return TransportError::Timeout;
    // Any number not listed above, including ones this code does not know, counts as an
    // input/output failure.
    default: return TransportError::Io;
  }
}

std::string ErrnoDetail(std::string_view what, int error) {
  std::string detail(what);
  detail += ": ";
  detail += std::generic_category().message(error);
  detail += " (errno " + std::to_string(error) + ")";
  return detail;
}

std::string FileErrorReason(int error) {
  const auto known = std::ranges::find(kFileErrorReasons, error, &std::pair<int, std::string_view>::first);
  if (known != kFileErrorReasons.end()) return std::string(known->second);
  // For example, ENOSPC gives "the disk is full", while EBUSY, which the table lacks, gives the
  // library's message followed by "(errno N)".
  return std::generic_category().message(error) + " (errno " + std::to_string(error) + ")";
}

}  // namespace qfw
