#pragma once
// Files that procedures save on the host: the developer panel's backups.

#include <cstdint>
#include <span>
#include <string>

namespace qfw {

enum class FileSave {
  Saved,       // every byte reached the disk under the name
  NotCreated,  // no file could be made there (no such folder, no permission, no regular file at the name)
  NotWritten,  // made, but the bytes did not all reach the disk (a full disk, an I/O error)
};

class FileStore {
 public:
  virtual ~FileStore() = default;
  // Saves bytes under name. An earlier regular file of that name is
  // replaced only once every byte is on the disk: a save that fails leaves
  // the name as it was.
  virtual FileSave SaveReplacing(const std::string& name, std::span<const std::uint8_t> bytes) = 0;
};

// For hosts whose procedures save nothing: every save fails.
class NoFileStore final : public FileStore {
 public:
  FileSave SaveReplacing(const std::string&, std::span<const std::uint8_t>) override { return FileSave::NotCreated; }
};

}  // namespace qfw
