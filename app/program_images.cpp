#include "app/program_images.h"

namespace qfw {

ProgramImages::ProgramImages(const ResourceStore& carried, const std::optional<std::string>& imageFile)
    : carried_(carried) {
  if (!imageFile) return;
  file_.emplace(LoadImageFile(*imageFile));
  withFile_.emplace(carried_, *file_);
}

}  // namespace qfw
