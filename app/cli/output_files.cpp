/*
 * Checks the output files a command line names, before any device work, and returns the first
 * problem as a message. A backup must not be the --image file, no two options may name one path,
 * and each file (with a backup's record file) must pass CheckNewFile.
 */
#include "app/cli/output_files.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/backup_record.h"
#include "app/file_io.h"

namespace qfw::cli {
namespace {

namespace fs = std::filesystem;

struct OutputFile {
  std::string_view option;
  const std::optional<std::string>* name;
  bool backup;
};

// When absolute fails, the path as given is normalized instead; either way "a/../b.bin" and
// "b.bin" compare equal.
fs::path Normal(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

// The same path, or two names of one file (by device and inode).
bool SameFile(const fs::path& a, const fs::path& b) {
  if (Normal(a) == Normal(b)) return true;
  std::error_code error;
  // An error from equivalent counts as not the same file.
  return fs::equivalent(a, b, error) && !error;
}

}  // namespace

std::optional<std::string> OutputFileRefusal(const CliOptions& options) {
  // -o is a backup only for the backup command, so only then is it compared with --image and given
  // a record file.
  const std::array<OutputFile, 5> outputs{{{"--trace", &options.common.trace, false},
                                           {"--record", &options.common.record, false},
                                           {"--dump-flash", &options.dumpFlash, false},
                                           {"-o", &options.output, options.command == Command::Backup},
                                           {"--backup", &options.backup, true}}};
  for (auto it = outputs.begin(); it != outputs.end(); ++it) {
    if (!*it->name) continue;
    const std::string& name = **it->name;
    if (it->backup && options.image && SameFile(name, *options.image)) {
      return name + " is the image given with --image; choose another name for the backup";
    }
    // Each name is compared only with the options before it, by normalized path, so a clash is
    // reported once with the earlier option first: --trace x --record x gives "x is named for both
    // --trace and --record".
    for (auto other = outputs.begin(); other != it; ++other) {
      if (*other->name && Normal(**other->name) == Normal(name)) {
        return name + " is named for both " + std::string(other->option) + " and " + std::string(it->option) +
               "; choose another name for one of them";
      }
    }
    try {
      CheckNewFile(name);
      if (it->backup) CheckNewFile(RecordFileOf(name));  // the backup's record goes beside it
    } catch (const FileError& error) {
      return error.what();
    }
  }
  return std::nullopt;
}

}  // namespace qfw::cli
