/*
 * Each function wraps a lower-level file call and rethrows its error as FileError with the same
 * message, so callers catch only one type.
 */
#include "app/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "device/bounded_file.h"
#include "platform/new_file.h"
#include "platform/unique_fd.h"

namespace qfw {

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path, std::size_t limit) {
  try {
    return ReadBoundedFile(path, limit);
  } catch (const BoundedFileError& error) {
    // Only BoundedFileError is translated, and its message passes through unchanged.
    throw FileError(error.what());
  }
}

void CheckNewFile(const std::filesystem::path& path) {
  try {
    CheckNewFileName(path);
  } catch (const NewFileError& error) {
    throw FileError(error.what());
  }
}

void WriteFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  try {
    WriteNewFile(path, bytes);
  } catch (const NewFileError& error) {
    throw FileError(error.what());
  }
}

}  // namespace qfw
