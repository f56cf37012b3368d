#pragma once
// The program's resources with the user's image file in place of those of
// its family: whatever name FindEmbeddedImage asks for under the file's
// resource type gets the file, so the already-updated check, the update and
// the check after the re-attach all use it. The other family's type gets
// nothing: the user asked for this file to be written, and a device of the
// other family is refused rather than given another image. Other types come
// from the program's own resources.

#include "app/image_file.h"
#include "device/resource_store.h"

namespace qfw {

class ImageFileResources final : public ResourceStore {
 public:
  // file must outlive the store.
  ImageFileResources(const ResourceStore& fallback, const ImageFile& file) : fallback_(fallback), file_(file) {}

  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, std::string_view name) const override;
  ResourceOrigin Origin(std::string_view type, std::string_view name) const override;

 private:
  const ResourceStore& fallback_;
  const ImageFile& file_;
};

}  // namespace qfw
