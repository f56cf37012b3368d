#pragma once
// The backup file of the developer panel: the raw memory contents from
// address 0, no header or trailer. It is saved through the host's file
// store, which replaces an earlier file of the name only with a complete
// one.

#include <string>
#include <string_view>

#include "device/context.h"

namespace qfw {

inline constexpr std::string_view kDefaultBackupName = "oldflash.bak";

// The name to back up to: the "Backup FileName" text, or, when that is
// empty, the default name in the current directory after a message that
// says so. Names of any length are kept whole.
std::string BackupFileName(const Context& context, const std::string& fieldText);

}  // namespace qfw
