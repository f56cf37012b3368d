#include "flash/image_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace qfw {
namespace {

[[noreturn]] void Refuse(std::string_view what, const std::filesystem::path& path, const std::string& why) {
  throw ImageFileError("cannot " + std::string(what) + " " + path.string() + ": " + why);
}

}  // namespace

std::vector<std::uint8_t> ReadImageFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) Refuse("open", path, error.message());
  if (!std::filesystem::is_regular_file(status)) Refuse("use", path, "it is not a regular file");
  std::ifstream file(path, std::ios::binary);
  if (!file) Refuse("open", path, std::strerror(errno));
  // One byte more than the limit tells a file that grew since its status.
  std::vector<std::uint8_t> bytes(kImageFileLimit + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.bad()) Refuse("read", path, std::strerror(errno));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  if (bytes.size() > kImageFileLimit) {
    Refuse("use", path, "it is longer than " + std::to_string(kImageFileLimit) + " bytes, far more than any image");
  }
  return bytes;
}

}  // namespace qfw
