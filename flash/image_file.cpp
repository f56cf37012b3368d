/*
 * Reads an image file under a size bound and reports every failure as ImageFileError.
 */
#include "flash/image_file.h"

#include <string>
#include <string_view>

#include "device/bounded_file.h"

namespace qfw {
namespace {

[[noreturn]] void Refuse(std::string_view what, const std::filesystem::path& path, const std::string& why) {
  throw ImageFileError("cannot " + std::string(what) + " " + path.string() + ": " + why);
}

}  // namespace

std::vector<std::uint8_t> ReadImageFile(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadBoundedFile(path, kImageFileLimit);
  } catch (const BoundedFileError& error) {
    // Errors from the bounded read keep their message but change type, so callers need to catch
    // only ImageFileError.
    throw ImageFileError(error.what());
  }
  if (bytes.size() > kImageFileLimit) {
    Refuse("use", path, "it is longer than " + std::to_string(kImageFileLimit) + " bytes, far more than any image");
  }
  return bytes;
}

}  // namespace qfw
