#pragma once
// Which firmware image an update of a device would write and where it comes
// from, and the refusal of an update that has none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/image_file.h"
#include "device/context.h"

namespace qfw {

enum class ImageSource {
  BuiltIn,  // supplied when the program was built
  StandIn,  // the program's stand-in (emulated devices only)
  File,     // the user's image file
  Absent,   // none: the update would be refused
};

struct UpdateImage {
  std::string name;     // "FW6701"; empty when the controller's firmware version could not be read
  std::string version;  // "67.01"; empty with the name
  ImageSource source = ImageSource::Absent;
  // Named after the firmware version the controller reports (not the
  // family's fallback): the controller says it runs this version.
  bool reportedVersion = false;
};

// The image for a controller of family 13 or 10, as the update run would
// find it in context.host.resources. Sends only the chip-information read.
UpdateImage FindUpdateImage(const Context& context, const std::string& path, std::uint8_t family);

// "built-in", "stand-in", "file" or "absent".
std::string_view ImageSourceKey(ImageSource source);

// "FW6701 (67.01), built in", "none: ...": one line for people.
std::string ImageText(const UpdateImage& image);

// Why an update of the device (family 13 or 10) that found no image to
// write was refused, ending with "Nothing was written.". file is the image
// the user gave, when there is one.
std::string NoImageRefusal(const ImageFile* file, const std::string& path, std::uint8_t family);

// The refusal of an update of the device before it starts: the user's file
// is for the other family, an archive is not for the device, or there is no
// image for the device. Nothing
// when there is an image to write. Sends only the chip-information read.
std::optional<std::string> ImageRefusal(const Context& context, const ImageFile* file, const std::string& path,
                                        std::uint8_t family);

}  // namespace qfw
