#pragma once
// What both programs take from their process environment, read in one
// place by one rule: a variable that is unset or set to an empty value is
// not given (QFWUPDATE_LOCK_DIR= keeps the locks in /run/lock, never in the
// current folder).

#include <optional>
#include <string>

namespace qfw {

struct ProcessEnvironment {
  std::optional<std::string> xdgStateHome;  // XDG_STATE_HOME
  std::optional<std::string> home;          // HOME
  // QFWUPDATE_SYSFS_ROOT, QFWUPDATE_MOUNTS, QFWUPDATE_SWAPS and
  // QFWUPDATE_DEV_ROOT: where the check that a bridge's disk is not in use
  // looks instead of /sys, /proc/self/mounts, /proc/swaps and /dev.
  // Emulated devices are checked only when a sysfs root is given; their
  // dev root holds stand-ins (emulator/stand_in_block_devices.h).
  std::optional<std::string> sysfsRoot;
  std::optional<std::string> mountsFile;
  std::optional<std::string> swapsFile;
  std::optional<std::string> devRoot;
  // QFWUPDATE_LOCK_DIR: the folder of the bridge locks instead of /run/lock.
  std::optional<std::string> lockFolder;
  // QFWUPDATE_HELPER_COMMAND: the launcher and helper to start instead of
  // pkexec and the installed helper (words separated by spaces).
  std::optional<std::string> helperCommand;
  // QFWUPDATE_PKI_DIR: the folder of trusted signers' certificates and keys
  // instead of /etc/qfwupdate/pki and /usr/share/qfwupdate/pki.
  std::optional<std::string> pkiFolder;
};

ProcessEnvironment ReadProcessEnvironment();

// The value of the variable called name, by the rule above.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace qfw
