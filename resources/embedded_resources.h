#pragma once
// The resources this build carries: the controller firmware images supplied
// when it was built (type "QRS642" or "QRS641", named by firmware version),
// and, when no family-13 image was supplied, the family-13 stand-in in its
// place (type "QRS642", name "FW6701"). No legacy "FW" images.

#include "device/resource_store.h"

namespace qfw {

class EmbeddedResources final : public ResourceStore {
 public:
  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, std::string_view name) const override;
  // StandIn for the stand-in, BuiltIn for a supplied image.
  ResourceOrigin Origin(std::string_view type, std::string_view name) const override;
};

}  // namespace qfw
