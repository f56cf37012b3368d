#pragma once
// The firmware images handed to the device code. On an emulated machine,
// every image the program carries: a stand-in is real enough for an
// emulated bridge. On real devices, stand-ins are not there: they are no
// controller firmware, so an update finds no image to write and refuses.

#include "device/resource_store.h"

namespace qfw {

class DeviceImages final : public ResourceStore {
 public:
  DeviceImages(const ResourceStore& images, bool emulated) : images_(images), emulated_(emulated) {}

  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, std::string_view name) const override;
  ResourceOrigin Origin(std::string_view type, std::string_view name) const override {
    return images_.Origin(type, name);
  }

 private:
  const ResourceStore& images_;
  const bool emulated_;
};

}  // namespace qfw
