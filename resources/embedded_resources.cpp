/*
 * Answers resource lookups from the supplied images first, then from the family-13 image held in
 * standIn13_. That image is offered only under kStandInName, and only while no supplied image has
 * kResourceType13.
 */
#include "resources/embedded_resources.h"

#include <algorithm>

#include "flash/image_layout.h"
#include "resources/family13_image.h"

namespace qfw {
namespace {

constexpr std::string_view kStandInName = "FW6701";

}  // namespace

// Delegates to the span constructor with the build's supplied images and the family-13 bytes.
EmbeddedResources::EmbeddedResources() : EmbeddedResources(SuppliedImages(), Family13ImageBytes()) {}

std::optional<std::span<const std::uint8_t>> EmbeddedResources::Find(std::string_view type,
                                                                     std::string_view name) const {
  if (const SuppliedImage* image = FindSupplied(type, name)) return image->bytes;
  if (IsStandIn(type, name)) return standIn13_;
  return std::nullopt;
}

ResourceOrigin EmbeddedResources::Origin(std::string_view type, std::string_view name) const {
  // Origin does not check that the resource exists: any unknown name is reported BuiltIn.
  return IsStandIn(type, name) ? ResourceOrigin::StandIn : ResourceOrigin::BuiltIn;
}

const SuppliedImage* EmbeddedResources::FindSupplied(std::string_view type, std::string_view name) const {
  const auto it =
      std::ranges::find_if(supplied_, [&](const SuppliedImage& i) { return i.type == type && i.name == name; });
  return it == supplied_.end() ? nullptr : &*it;
}

// The stand-in is there only while no family-13 image was supplied.
bool EmbeddedResources::IsStandIn(std::string_view type, std::string_view name) const {
  // Any supplied image of kResourceType13, whatever its name, withdraws the fallback.
  const bool family13Supplied =
      std::ranges::any_of(supplied_, [](const SuppliedImage& i) { return i.type == kResourceType13; });
  return type == kResourceType13 && name == kStandInName && !family13Supplied;
}

}  // namespace qfw
