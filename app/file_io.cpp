#include "app/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/new_file.h"

namespace qfw {

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw FileError("cannot open " + path.string() + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes(limit + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.bad()) throw FileError("cannot read " + path.string() + ": " + std::strerror(errno));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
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
