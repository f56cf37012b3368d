#pragma once
// The files a command line asks the program to make (--trace, --dump-flash,
// the backup of -o or --backup), looked at before anything is sent to a
// device: each must be a new file (a backup's record, FILE.json, too).

#include <optional>
#include <string>

#include "app/cli/cli_options.h"

namespace qfw::cli {

// Why the command line may not run, for the user, or nothing when every file
// it names is new: "b.bin exists; choose another name", a backup named as
// the --image file, or one name given for two files.
std::optional<std::string> OutputFileRefusal(const CliOptions& options);

}  // namespace qfw::cli
