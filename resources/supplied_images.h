#pragma once
// The controller firmware images supplied when the program was built
// (QFW_FAMILY13_IMAGE, QFW_FAMILY10_IMAGE), each checked then and filed
// under the resource name of its firmware version. The definition is
// generated at build time (resources/image_embedder.cpp); without images it
// holds none.

#include <cstdint>
#include <span>
#include <string_view>

namespace qfw {

struct SuppliedImage {
  std::string_view type;  // "QRS642" or "QRS641"
  std::string_view name;  // "FW6701"
  std::span<const std::uint8_t> bytes;
};

std::span<const SuppliedImage> SuppliedImages();

}  // namespace qfw
