#pragma once
// The firmware images a program works with: the ones it carries, or, with
// --image FILE, the user's file in place of those of its family. The file
// is read and checked here, before anything is sent to a device.

#include <optional>
#include <string>

#include "app/image_file.h"
#include "app/image_file_resources.h"
#include "device/resource_store.h"

namespace qfw {

// The trust store the programs check archives against: pkiFolder in place
// of the system's folders when given.
ArchiveTrust ArchiveTrustOf(bool requireSigned, const std::optional<std::string>& pkiFolder);

class ProgramImages {
 public:
  // Throws ImageFileRefusal when the file is no image to install.
  // An archive is checked against trust.
  ProgramImages(const ResourceStore& carried, const std::optional<std::string>& imageFile,
                const ArchiveTrust& trust = {});
  ProgramImages(const ProgramImages&) = delete;
  ProgramImages& operator=(const ProgramImages&) = delete;

  const ResourceStore& Resources() const {
    return withFile_ ? static_cast<const ResourceStore&>(*withFile_) : carried_;
  }
  // The user's file, or nullptr.
  const ImageFile* File() const { return file_ ? &*file_ : nullptr; }

 private:
  const ResourceStore& carried_;
  std::optional<ImageFile> file_;
  std::optional<ImageFileResources> withFile_;
};

}  // namespace qfw
