#pragma once
// Saves the procedures' files on this machine, each through a temporary
// file that takes the name once it is complete.

#include "device/file_store.h"

namespace qfw {

class LinuxFileStore final : public FileStore {
 public:
  FileSave SaveReplacing(const std::string& name, std::span<const std::uint8_t> bytes) override;
};

}  // namespace qfw
