#pragma once
// The firmware images the program carries, chosen by the version the
// controller reports, and the already-updated check.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/context.h"

namespace qfw {

// The image chosen for a device: its resource name, made of "FW" and the
// two numbers of a controller firmware version.
struct EmbeddedImageName {
  std::string name;  // "FW6701"; empty when the chip information cannot be read
  unsigned first = 0;
  unsigned second = 0;
  // Named after the version the controller reports, not the family's
  // fallback.
  bool reported = false;
};

// The name of the image for this device, by the firmware version it
// reports: the resource of that name when there is one, else the family's
// fallback. Resources come from context.host.resources.
EmbeddedImageName ChooseEmbeddedImage(const Context& context, const std::string& path, bool family13);

// The resource name of the image for this device ("FW6701"); empty when the
// chip information cannot be read.
std::string FindEmbeddedImage(const Context& context, const std::string& path, bool family13);

// Copies bytes of the device's image from offset (length 0: to the end) into
// destination, never more than destination holds. Returns the whole image's
// size, or 0 when there is no image.
std::size_t LoadEmbeddedImage(const Context& context, const std::string& path, std::span<std::uint8_t> destination,
                              std::size_t offset, std::size_t length, bool family13);

// True when the block ends with the signature "QR".
bool HasConfigSignature(std::span<const std::uint8_t> block);

// What the already-updated check found in the device's flash.
enum class FlashHolding {
  Image,       // the part of the flash the check compares holds the image
  Other,       // it holds something else
  Unreadable,  // the flash could not be read
  NoImage,     // not a family this program updates, or no image to compare with
};

struct FlashCheck {
  FlashHolding holding = FlashHolding::NoImage;
  std::uint32_t firstDifference = 0;  // with Other: the first address that differs
};

// Compares the device's flash with the embedded image over the range the
// already-updated check covers.
FlashCheck CheckFlashHoldsImage(const Context& context, const std::string& path);

// True when the device's flash already holds the embedded image.
bool IsAlreadyUpdated(const Context& context, const std::string& path);

}  // namespace qfw
