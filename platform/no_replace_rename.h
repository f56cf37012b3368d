#pragma once
// Gives a file a name only when nothing stands there: a file, a link (even
// one that leads nowhere), a device node or a folder at the name stays as it
// is, and the call fails with EEXIST. Both names are in the folder folderFd.

namespace qfw {

// renameat2 with RENAME_NOREPLACE; where the file system does not know that
// flag, LinkWithoutReplacing. 0, or the errno of the failure.
int RenameWithoutReplacing(int folderFd, const char* from, const char* to);

// link() to the new name (which never replaces), then unlink() of the old
// one. 0, or the errno of the failed link (the file then keeps its old name).
int LinkWithoutReplacing(int folderFd, const char* from, const char* to);

}  // namespace qfw
