#include "app/image_file.h"

#include "app/outcome_texts.h"
#include "flash/image_check.h"
#include "flash/image_file.h"

namespace qfw {

ImageFile LoadImageFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadImageFile(path);
  } catch (const ImageFileError& error) {
    throw ImageFileRefusal(std::string(error.what()) + ".\n" + std::string(kNothingWrittenText));
  }
  ImageCheck check = CheckFirmwareImage(bytes);
  if (check.problem) {
    throw ImageFileRefusal(path + " is not a " + std::string(ImageFamilyName(check.family)) +
                           " firmware image: " + *check.problem + ".\n" + std::string(kNothingWrittenText));
  }
  return {path, check.family, std::move(bytes)};
}

}  // namespace qfw
