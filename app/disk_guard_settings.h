#pragma once
// Where the check that a bridge's disk is not in use looks, as both
// programs set it up from their environment: the kernel's tables and sysfs,
// or the stand-ins QFWUPDATE_SYSFS_ROOT and the others name. Emulated
// devices are checked only when a sysfs root is given.

#include <memory>

#include "app/process_environment.h"
#include "device/block_device_claims.h"
#include "platform/mount_guard.h"

namespace qfw {

MountRoots MountRootsOf(const ProcessEnvironment& environment);

bool ChecksDisks(const ProcessEnvironment& environment, bool emulated);

// The kernel answers for real disks; an emulated machine's disks are
// stand-ins in its dev root.
std::unique_ptr<BlockDeviceClaims> BlockDeviceClaimsOf(const ProcessEnvironment& environment, bool emulated);

}  // namespace qfw
