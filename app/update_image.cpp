/*
 * Chooses the embedded image's name for a controller, then sets its source by looking the bytes up
 * in the host's resources under the family's image type and checking their size with
 * IsWritableImageSize. ImageText and ImageSourceKey render that choice for people and as a key.
 * ImageRefusal repeats the lookup, adds an archive check, and so decides whether an update may
 * start; NoImageRefusal words the reason. Every refusal text ends with the nothing-written line.
 */
#include "app/update_image.h"

#include <array>
#include <cstdio>

#include "app/archive_match.h"
#include "app/outcome_texts.h"
#include "app/update_run.h"
#include "device/chip_family.h"
#include "flash/embedded_image.h"
#include "flash/image_check.h"

namespace qfw {
namespace {

std::string VersionText(const EmbeddedImageName& chosen) {
  std::array<char, 16> text{};
  // Each part gets two digits at least, so first 67 and second 1 give "67.01"; the 16-byte buffer
  // cuts off anything longer.
  std::snprintf(text.data(), text.size(), "%.2u.%.2u", chosen.first, chosen.second);
  return text.data();
}

ImageSource SourceOf(ResourceOrigin origin) {
  switch (origin) {
    case ResourceOrigin::StandIn:
      return ImageSource::StandIn;
    case ResourceOrigin::File:
      return ImageSource::File;
    case ResourceOrigin::BuiltIn:
      break;
  }
  return ImageSource::BuiltIn;
}

std::string WithNothingWritten(std::string text) { return text + "\n" + std::string(kNothingWrittenText); }

}  // namespace

UpdateImage FindUpdateImage(const Context& context, const std::string& path, std::uint8_t family) {
  const bool family13 = family == kFamilyQrs642;
  const EmbeddedImageName chosen = ChooseEmbeddedImage(context, path, family13);
  // When no name was chosen, the result has an empty name and version and source Absent.
  if (chosen.name.empty()) return {};
  UpdateImage image{.name = chosen.name, .version = VersionText(chosen), .reportedVersion = chosen.reported};
  const ResourceStore& resources = context.host.resources;
  const std::string_view type = ImageFamilyName(family);
  const auto bytes = resources.Find(type, chosen.name);
  // When the resource is missing or too short to write, the source stays Absent, even though a
  // name was chosen.
  if (bytes && IsWritableImageSize(family, bytes->size())) image.source = SourceOf(resources.Origin(type, chosen.name));
  return image;
}

std::string_view ImageSourceKey(ImageSource source) {
  switch (source) {
    case ImageSource::BuiltIn:
      return "built-in";
    case ImageSource::StandIn:
      return "stand-in";
    case ImageSource::File:
      return "file";
    case ImageSource::Absent:
      break;
  }
  return "absent";
}

std::string ImageText(const UpdateImage& image) {
  if (image.name.empty()) return "none: the controller's firmware version could not be read";
  const std::string named = image.name + " (" + image.version + ")";
  switch (image.source) {
    case ImageSource::BuiltIn:
      return named + ", built in";
    case ImageSource::StandIn:
      return named + ", the built-in stand-in (not controller firmware; for emulated bridges only)";
    case ImageSource::File:
      return named + ", from the file given with --image";
    case ImageSource::Absent:
      break;
  }
  return "none: no " + named + " to write";
}

std::string NoImageRefusal(const ImageFile* file, const std::string& path, std::uint8_t family) {
  if (file == nullptr) return WithNothingWritten(std::string(kNoFirmwareText));
  // A file for the controller's own family falls through to the unread-version text.
  if (file->family != family) {
    return WithNothingWritten(file->path + " is a " + std::string(ImageFamilyName(file->family)) + " image, and " +
                              path + " is a " + std::string(ImageFamilyName(family)) + " controller.");
  }
  return WithNothingWritten("The firmware version of " + path + " could not be read, so no image was chosen for it.");
}

std::optional<std::string> ImageRefusal(const Context& context, const ImageFile* file, const std::string& path,
                                        std::uint8_t family) {
  // A file for the other family is refused before FindUpdateImage runs, so no chip-information
  // read is sent for it.
  const bool otherFamily = file != nullptr && file->family != family;
  if (otherFamily || FindUpdateImage(context, path, family).source == ImageSource::Absent) {
    return NoImageRefusal(file, path, family);
  }
  // Only an archive is checked against the device's instance ids; a plain image file passes once
  // an image is found.
  if (file != nullptr && file->archive) {
    const std::vector<InstanceId> ids = ReadInstanceIds(context, path, family);
    if (!ArchiveFits(*file->archive, ids)) {
      return WithNothingWritten(ArchiveMismatch(file->path, *file->archive, path, ids));
    }
  }
  return std::nullopt;
}

}  // namespace qfw
