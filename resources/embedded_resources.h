#pragma once
// The resources this build carries: the controller firmware images supplied
// when it was built (type "QRS642" or "QRS641", named by firmware version),
// and, when no family-13 image was supplied, the family-13 stand-in in its
// place (type "QRS642", name "FW6701"). No legacy "FW" images.

#include <cstdint>
#include <span>

#include "device/resource_store.h"
#include "resources/supplied_images.h"

namespace qfw {

class EmbeddedResources final : public ResourceStore {
 public:
  // What the build carries.
  EmbeddedResources();
  // These images and this stand-in instead; both must outlive the store.
  EmbeddedResources(std::span<const SuppliedImage> supplied, std::span<const std::uint8_t> standIn13)
      : supplied_(supplied), standIn13_(standIn13) {}

  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, std::string_view name) const override;
  // StandIn for the stand-in, BuiltIn for a supplied image.
  ResourceOrigin Origin(std::string_view type, std::string_view name) const override;

 private:
  const SuppliedImage* FindSupplied(std::string_view type, std::string_view name) const;
  bool IsStandIn(std::string_view type, std::string_view name) const;

  std::span<const SuppliedImage> supplied_;
  std::span<const std::uint8_t> standIn13_;
};

}  // namespace qfw
