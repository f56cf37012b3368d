#pragma once
// A firmware image the user gives when starting a program (--image FILE):
// read and checked before anything is sent to a device. Its family comes
// from the checks; on every device, real ones included, it counts as
// controller firmware. The file is a raw image or a firmware archive, whose
// payload is the image once the archive itself has been checked.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/firmware_archive.h"

namespace qfw {

struct ImageFile {
  std::string path;
  std::uint8_t family = 0;  // kFamilyQrs642 or kFamilyQrs641
  std::vector<std::uint8_t> bytes;
  std::optional<ArchiveRelease> archive;  // the release, when the file is an archive
};

// A file that is no image to install; the message says what is wrong with
// it and that nothing was written.
class ImageFileRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ImageFileRefusal. An archive is checked against trust.
ImageFile LoadImageFile(const std::string& path, const ArchiveTrust& trust = {});

}  // namespace qfw
