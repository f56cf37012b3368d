#include "platform/no_replace_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace qfw {

int RenameWithoutReplacing(int folderFd, const char* from, const char* to) {
  if (::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  // EINVAL: the file system has no such flag; ENOSYS: the kernel has no renameat2.
  if (error != EINVAL && error != ENOSYS) return error;
  return LinkWithoutReplacing(folderFd, from, to);
}

int LinkWithoutReplacing(int folderFd, const char* from, const char* to) {
  if (::linkat(folderFd, from, folderFd, to, 0) != 0) return errno;
  // The file has its name now; should the old one stay, it is a second name
  // of the same complete file, not a lost one.
  (void)::unlinkat(folderFd, from, 0);
  return 0;
}

}  // namespace qfw
