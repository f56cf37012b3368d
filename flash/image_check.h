#pragma once
// Whether bytes may go to a bridge's flash: a firmware image (embedded at
// build time, or given by the user for an update), or a whole-flash image
// given to restore. Checked before anything is sent to a device.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qfw {

// Why bytes are not a family-13 firmware image (49,408 bytes; marker
// 55 AA AA 55 at 0xBFF0; tag "642" and a revision digit at 0xBFF4; stored
// checksum equal to ImageCrc16 of the code area; ConfigBlock signature
// "QR"), or nothing.
std::optional<std::string> Family13ImageProblem(std::span<const std::uint8_t> bytes);

// Why bytes are not a family-10 firmware image (longer than its 128-byte
// ConfigBlock, at most 65,536 bytes, the signature "QR" at offsets 126 and
// 127), or nothing.
std::optional<std::string> Family10ImageProblem(std::span<const std::uint8_t> bytes);

// What a firmware image file holds.
struct ImageCheck {
  std::uint8_t family = 0;             // kFamilyQrs642 or kFamilyQrs641
  std::optional<std::string> problem;  // why it is no image of that family
};

// The family whose image the bytes are: family 13 when they are a valid
// family-13 image, else family 10 when they are a valid family-10 image.
// Bytes valid as neither get the problem of the family they resemble most:
// family 13 when they carry its marker at 0xBFF0, or have its size and no
// family-10 signature; family 10 otherwise. Bytes with the family-13 marker
// are never taken as a family-10 image: they are a family-13 image that
// failed its check.
ImageCheck CheckFirmwareImage(std::span<const std::uint8_t> bytes);

// Why bytes are not an image for a controller of the family (13 or 10):
// the problem CheckFirmwareImage finds, or that they are the other
// family's image.
std::optional<std::string> ImageProblemFor(std::span<const std::uint8_t> bytes, std::uint8_t family);

// "QRS642" for family 13, "QRS641" for family 10: how messages name the
// image of a family.
std::string_view ImageFamilyName(std::uint8_t family);

// Why bytes are not a plausible 64 KiB flash image for a controller of the
// family (13: an image as above at its start; 10: ConfigBlock signature and
// a code area that is not blank), or nothing. Other families are refused.
std::optional<std::string> FlashImageProblem(std::span<const std::uint8_t> bytes, std::uint8_t family);

}  // namespace qfw
