#pragma once
// The one way the programs read a whole file they are given or keep (an
// image, a backup and its record, the history): opened without waiting (a
// FIFO at the name would wait for a writer), used only when it is a regular
// file (a device node is never read without end), and read to a limit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace qfw {

// "cannot open PATH: why", "cannot read PATH: why".
class BoundedFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class AtALink { Follow, Refuse };

// The file's bytes; a file longer than limit gives its first limit + 1
// bytes, enough to tell that it is too long. With AtALink::Refuse a link at
// the name is not followed but refused. Throws BoundedFileError.
std::vector<std::uint8_t> ReadBoundedFile(const std::filesystem::path& path, std::size_t limit,
                                          AtALink link = AtALink::Follow);

}  // namespace qfw
