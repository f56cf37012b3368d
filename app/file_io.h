#pragma once
// Whole files in and out: the images the user gives, and the files the
// program makes (backups, their notes, the emulated flash), each a new
// file that never takes the place of one that stands at its name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

namespace qfw {

// A file that cannot be read or written; the message names it and says why.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's bytes, read as ReadBoundedFile reads them; a file longer than
// limit gives its first limit + 1 bytes. Throws FileError.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path, std::size_t limit);

// Throws FileError "PATH exists; choose another name" when anything stands
// at path (a file, a link, a device node, a folder), or "cannot create
// PATH: ..." when its folder is missing or closed: a name to look at before
// a job sends anything to a device.
void CheckNewFile(const std::filesystem::path& path);

// Writes bytes to a new file at path: through a temporary file in its
// folder that reaches the disk and then takes the name, never replacing
// anything that stands there (not even when it appears meanwhile). Throws
// FileError with the reason; path then holds what it held before.
void WriteFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace qfw
