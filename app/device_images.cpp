#include "app/device_images.h"

namespace qfw {

std::optional<std::span<const std::uint8_t>> DeviceImages::Find(std::string_view type, std::string_view name) const {
  if (!emulated_ && images_.Origin(type, name) == ResourceOrigin::StandIn) return std::nullopt;
  return images_.Find(type, name);
}

}  // namespace qfw
