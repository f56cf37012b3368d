#include "resources/embedded_resources.h"

#include <algorithm>

#include "flash/image_layout.h"
#include "resources/family13_image.h"
#include "resources/supplied_images.h"

namespace qfw {
namespace {

constexpr std::string_view kStandInName = "FW6701";

const SuppliedImage* FindSupplied(std::string_view type, std::string_view name) {
  const auto images = SuppliedImages();
  const auto it = std::ranges::find_if(images, [&](const SuppliedImage& i) { return i.type == type && i.name == name; });
  return it == images.end() ? nullptr : &*it;
}

bool Family13Supplied() {
  return std::ranges::any_of(SuppliedImages(), [](const SuppliedImage& i) { return i.type == kResourceType13; });
}

bool IsStandIn(std::string_view type, std::string_view name) {
  return type == kResourceType13 && name == kStandInName && !Family13Supplied();
}

}  // namespace

std::optional<std::span<const std::uint8_t>> EmbeddedResources::Find(std::string_view type,
                                                                     std::string_view name) const {
  if (const SuppliedImage* image = FindSupplied(type, name)) return image->bytes;
  if (IsStandIn(type, name)) return Family13ImageBytes();
  return std::nullopt;
}

ResourceOrigin EmbeddedResources::Origin(std::string_view type, std::string_view name) const {
  return IsStandIn(type, name) ? ResourceOrigin::StandIn : ResourceOrigin::BuiltIn;
}

}  // namespace qfw
