/*
 * Uses the carried store as it is, or, given an image file, loads and checks the file first and
 * then builds withFile_ from both.
 */
#include "app/program_images.h"

namespace qfw {

ArchiveTrust ArchiveTrustOf(bool requireSigned, const std::optional<std::string>& pkiFolder) {
  return {.folders = pkiFolder ? std::vector<std::string>{*pkiFolder} : SystemTrustFolders(),
          .requireSigned = requireSigned};
}

ProgramImages::ProgramImages(const ResourceStore& carried, const std::optional<std::string>& imageFile,
                             const ArchiveTrust& trust)
    : carried_(carried) {
  if (!imageFile) return;
  file_.emplace(LoadImageFile(*imageFile, trust));
  withFile_.emplace(carried_, *file_);
}

}  // namespace qfw
