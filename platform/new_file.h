#pragma once
// Files the programs make, whole or not at all. The bytes go to a temporary
// file of a name of its own in the target's folder (".NAME.XXXXXXXX.part"),
// created exclusively: never opened through a link someone put there, never
// over a file that stands there. Once written, the temporary reaches the
// disk (fsync), takes the target's name, and the folder is flushed so that
// the name survives a power loss too.
//
// A new file's rename never replaces anything: a file, a link, a device
// node or a folder at the name stays as it is and the file is refused, even
// when the name appears only while the file is written. A replacing file
// takes the place of an earlier regular file only once it is complete.
//
// Every failure removes the temporary; so does a stop request that ends the
// program meanwhile (the temporary is registered for that).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/signal_hold.h"
#include "platform/unique_fd.h"

namespace qfw {

// Why a file was refused or could not be made, in words for the user:
// "b.bin exists; choose another name", "cannot write b.bin: the disk is full".
class NewFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "PATH exists; choose another name"
std::string ExistsText(const std::filesystem::path& path);

// Throws NewFileError when anything at all stands at path (a file, a link,
// also one that leads nowhere, a device node, a folder), when that cannot
// be told, or when its folder is missing or may not be written to.
void CheckNewFileName(const std::filesystem::path& path);

enum class AtTheName {
  Refuse,       // a new file: whatever stands at the name stays, the file is refused
  ReplaceFile,  // an earlier regular file there is replaced; anything else is refused
};

// The temporary's name for a file of this name (its last part only).
using TemporaryNaming = std::function<std::string(const std::string& name)>;
std::string RandomTemporaryName(const std::string& name);

// One file written piece by piece and named at the end.
class NewFileWriter {
 public:
  // Looks at the name and creates the temporary. Throws NewFileError.
  explicit NewFileWriter(std::filesystem::path path, AtTheName atTheName = AtTheName::Refuse,
                         const TemporaryNaming& naming = RandomTemporaryName);
  // The temporary of a file that was not finished is removed.
  ~NewFileWriter();
  NewFileWriter(const NewFileWriter&) = delete;
  NewFileWriter& operator=(const NewFileWriter&) = delete;

  // Appends. After a write has failed, later ones are dropped: false then,
  // and Failure() says why.
  bool Write(std::span<const std::uint8_t> bytes);
  bool Write(std::string_view text);
  const std::optional<std::string>& Failure() const { return failure_; }

  // Brings the temporary to the disk and gives it the name. Throws
  // NewFileError, having removed the temporary (a failure to flush the
  // folder after the rename leaves the complete file at its name).
  void Finish();

 private:
  void LookAtTheName() const;
  void CreateTemporary(const TemporaryNaming& naming);
  void PlaceUnderTheName();
  void Discard();
  [[noreturn]] void Fail(std::string_view what, int error);

  std::filesystem::path path_;
  std::string name_;
  AtTheName atTheName_;
  UniqueFd folder_;
  std::string temporaryName_;
  UniqueFd file_;
  std::optional<TemporaryFileRegistration> registration_;
  std::optional<std::string> failure_;
  bool finished_ = false;
};

// The whole file at once. Throws NewFileError; no temporary is left then,
// and the name holds what it held before.
void WriteNewFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                  AtTheName atTheName = AtTheName::Refuse);

}  // namespace qfw
