/*
 * Answers resource lookups with the user's image for its own family's type, nothing for any other
 * image type, and the fallback store for everything else; Origin reports only the file's type as
 * coming from the file.
 */
#include "app/image_file_resources.h"

#include "flash/image_check.h"
#include "flash/image_layout.h"

namespace qfw {
namespace {

bool IsImageType(std::string_view type) { return type == kResourceType13 || type == kResourceType10; }

}  // namespace

std::optional<std::span<const std::uint8_t>> ImageFileResources::Find(std::string_view type,
                                                                      std::string_view name) const {
  if (type == ImageFamilyName(file_.family)) return std::span<const std::uint8_t>(file_.bytes);
  // Any image type not matched above gets nothing, so there is no fallback to a built-in image.
  if (IsImageType(type)) return std::nullopt;
  return fallback_.Find(type, name);
}

ResourceOrigin ImageFileResources::Origin(std::string_view type, std::string_view name) const {
  if (type == ImageFamilyName(file_.family)) return ResourceOrigin::File;
  return fallback_.Origin(type, name);
}

}  // namespace qfw
