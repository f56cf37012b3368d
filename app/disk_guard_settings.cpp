/*
 * Turns the process environment into the settings of the check that a disk is not in use: which
 * tables and roots it reads, whether it runs at all, and which source answers for claims on a
 * disk.
 */
#include "app/disk_guard_settings.h"

#include "emulator/stand_in_block_devices.h"
#include "platform/linux_block_device_claims.h"

namespace qfw {

MountRoots MountRootsOf(const ProcessEnvironment& environment) {
  MountRoots roots;
  // Only the roots the environment gives replace the defaults that MountRoots starts with.
  if (environment.sysfsRoot) roots.sysfs = *environment.sysfsRoot;
  if (environment.mountsFile) roots.mounts = *environment.mountsFile;
  if (environment.swapsFile) roots.swaps = *environment.swapsFile;
  if (environment.devRoot) roots.dev = *environment.devRoot;
  return roots;
}

bool ChecksDisks(const ProcessEnvironment& environment, bool emulated) {
  return !emulated || environment.sysfsRoot.has_value();
}

std::unique_ptr<BlockDeviceClaims> BlockDeviceClaimsOf(const ProcessEnvironment& environment, bool emulated) {
  if (emulated) return std::make_unique<emu::StandInBlockDevices>(environment.devRoot);
  return std::make_unique<LinuxBlockDeviceClaims>(environment.devRoot.value_or("/dev"));
}

}  // namespace qfw
