/*
 * Maps the outcome of saving through NewFileWriter onto FileSave: a writer that cannot be made
 * gives NotCreated, and a failed write or finish gives NotWritten.
 */
#include "platform/linux_file_store.h"

#include <optional>

#include "platform/new_file.h"

namespace qfw {

FileSave LinuxFileStore::SaveReplacing(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::optional<NewFileWriter> writer;
  try {
    writer.emplace(name, AtTheName::ReplaceFile);
  } catch (const NewFileError&) {
    return FileSave::NotCreated;
  }
  if (!writer->Write(bytes)) return FileSave::NotWritten;
  try {
    writer->Finish();
  } catch (const NewFileError&) {
    return FileSave::NotWritten;
  }
  return FileSave::Saved;
}

}  // namespace qfw
