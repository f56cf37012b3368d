#pragma once
// Reading a firmware image file: one given when the program is built, or
// given by the user to install.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace qfw {

// Every image fits in 64 KiB; a file longer than this is refused by its
// size before it is read.
inline constexpr std::size_t kImageFileLimit = 1 << 20;

// A file that cannot be read as an image; the message names it and says why.
class ImageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a regular file of at most kImageFileLimit bytes. Throws
// ImageFileError for anything else.
std::vector<std::uint8_t> ReadImageFile(const std::filesystem::path& path);

}  // namespace qfw
