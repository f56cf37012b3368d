/*
 * Decides whether a byte buffer is a firmware image or a whole-flash image for the QRS642 (family
 * 13) or QRS641 (family 10), and returns a readable reason when it is not. Small probes check
 * size, marker, tag, checksum and signature, each yielding a message or nothing. The per-family
 * checks run these probes in order and return the first failure. CheckFirmwareImage and
 * ImageProblemFor build on them to guess which family a file belongs to.
 */
#include "flash/image_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "device/bytes.h"
#include "device/chip_family.h"
#include "flash/embedded_image.h"
#include "flash/image_checksum.h"
#include "flash/image_layout.h"

namespace qfw {
namespace {

constexpr std::size_t kTagDigits = 3;
constexpr std::size_t kSignatureLength = 2;

// Formats bytes as two-digit uppercase hex separated by single spaces, for example "55 AA".
std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    std::array<char, 4> cell{};
    std::snprintf(cell.data(), cell.size(), "%s%02X", text.empty() ? "" : " ", byte);
    text += cell.data();
  }
  return text;
}

std::string SizeText(std::size_t size) { return std::to_string(size) + " bytes"; }

std::string_view ChipDigits13() { return ChipFamilyFacts(kFamilyQrs642).tag; }

bool HasMarker13(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kMarkerOffset13 + kMarker13.size() &&
         std::ranges::equal(bytes.subspan(kMarkerOffset13, kMarker13.size()), kMarker13);
}

bool HasSignature10(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kConfigSize10 && HasConfigSignature(bytes.first(kConfigSize10));
}

std::optional<std::string> MarkerProblem(std::span<const std::uint8_t> bytes) {
  if (HasMarker13(bytes)) return std::nullopt;
  return "no firmware marker at 0xBFF0 (found " + Hex(bytes.subspan(kMarkerOffset13, kMarker13.size())) +
         ", expected 55 AA AA 55)";
}

std::optional<std::string> TagProblem(std::span<const std::uint8_t> bytes) {
  const auto tag = bytes.subspan(kTagOffset13, kTagLength13);
  const std::string_view digits = ChipDigits13();
  const bool chipMatches = std::ranges::equal(tag.first(kTagDigits), digits);
  // The tag passes only when its first three bytes equal the family-13 tag text and the fourth
  // byte is a decimal digit.
  if (chipMatches && std::isdigit(tag[kTagDigits]) != 0) return std::nullopt;
  return "the firmware tag at 0xBFF4 (" + Hex(tag) + ") is not a QRS642 tag: \"" + std::string(digits) +
         "\" and a revision digit";
}

std::optional<std::string> ChecksumProblem(std::span<const std::uint8_t> bytes) {
  // The stored checksum is big-endian, high byte first. It is compared with ImageCrc16 over the
  // covered code area, starting from 0.
  const unsigned stored = static_cast<unsigned>(bytes[kChecksumOffset13] << 8 | bytes[kChecksumOffset13 + 1]);
  const unsigned computed = ImageCrc16(bytes.first(kChecksumCovered13), 0);
  if (stored == computed) return std::nullopt;
  return "the checksum stored at 0xBFFE (" + HexNumber(stored) + ") does not match the code area (" + HexNumber(computed) + ")";
}

std::optional<std::string> SizeProblem(std::span<const std::uint8_t> bytes, std::size_t expected,
                                       std::string_view what) {
  if (bytes.size() == expected) return std::nullopt;
  return "it is " + SizeText(bytes.size()) + "; " + std::string(what) + " is " + SizeText(expected);
}

std::optional<std::string> Family10FlashProblem(std::span<const std::uint8_t> bytes) {
  if (!HasSignature10(bytes)) {
    return "its configuration block (flash 0x0000) does not end with the signature \"QR\"";
  }
  if (IsBlankArea(bytes.subspan(kConfigSize10))) return "it holds no firmware after its configuration block";
  return std::nullopt;
}

// Bytes resemble family 13 when they carry its marker, or when they have exactly its image size
// and lack the family-10 signature.
bool Resembles13(std::span<const std::uint8_t> bytes) {
  return HasMarker13(bytes) || (bytes.size() == kImageSize13 && !HasSignature10(bytes));
}

}  // namespace

std::optional<std::string> Family13ImageProblem(std::span<const std::uint8_t> bytes) {
  // Size is checked first, so every later fixed-offset subspan lies inside the buffer.
  if (auto problem = SizeProblem(bytes, kImageSize13, "a QRS642 firmware image")) return problem;
  if (auto problem = MarkerProblem(bytes)) return problem;
  if (auto problem = TagProblem(bytes)) return problem;
  if (auto problem = ChecksumProblem(bytes)) return problem;
  if (!HasConfigSignature(bytes.subspan(kConfigOffset13, kConfigSize13))) {
    return "its configuration block (0xC000) does not end with the signature \"QR\"";
  }
  return std::nullopt;
}

std::optional<std::string> Family10ImageProblem(std::span<const std::uint8_t> bytes) {
  const std::string size = "it is " + SizeText(bytes.size()) + "; a QRS641 firmware image is ";
  // Bytes no longer than the 128-byte configuration block are refused before the signature offsets
  // are read.
  if (bytes.size() <= kConfigSize10) return size + "longer than its 128-byte configuration block";
  if (bytes.size() > kFlashImageSize) return size + "at most " + SizeText(kFlashImageSize);
  if (!HasSignature10(bytes)) {
    return "its configuration block does not end with the signature \"QR\" at offsets 126 and 127 (found " +
           Hex(bytes.subspan(kConfigSize10 - kSignatureLength, kSignatureLength)) + ")";
  }
  return std::nullopt;
}

ImageCheck CheckFirmwareImage(std::span<const std::uint8_t> bytes) {
  auto problem13 = Family13ImageProblem(bytes);
  // Valid family-13 bytes, and failing bytes that resemble family 13, get family 13 with that
  // problem; everything else is judged as family 10.
  if (!problem13 || Resembles13(bytes)) return {kFamilyQrs642, std::move(problem13)};
  return {kFamilyQrs641, Family10ImageProblem(bytes)};
}

std::optional<std::string> ImageProblemFor(std::span<const std::uint8_t> bytes, std::uint8_t family) {
  ImageCheck check = CheckFirmwareImage(bytes);
  if (check.family == family) return std::move(check.problem);
  // A valid image of the other family is refused by naming that family.
  if (!check.problem) return "it is a " + std::string(ImageFamilyName(check.family)) + " firmware image";
  // Judged as a family-13 image that failed, or as a family-10 one.
  auto own = family == kFamilyQrs642 ? Family13ImageProblem(bytes) : Family10ImageProblem(bytes);
  // When family 13 was asked for, its own check has already failed, so a message always returns
  // here. When family 10 was asked for and its check passes, the bytes must carry the family-13
  // marker, since equal size without a signature fails the family-10 check.
  if (own) return own;
  return "it carries the QRS642 firmware marker at 0xBFF0";
}

std::string_view ImageFamilyName(std::uint8_t family) {
  // Any family other than 13 is named as family 10.
  return family == kFamilyQrs642 ? kResourceType13 : kResourceType10;
}

std::optional<std::string> FlashImageProblem(std::span<const std::uint8_t> bytes, std::uint8_t family) {
  if (!IsUpdatedFamily(family)) {
    return "restoring is for QRS641 and QRS642 controllers only (this is " + std::string(ChipName(family)) + ")";
  }
  // A whole-flash image must be exactly the flash size; after that, family 13 checks only the
  // firmware image at its start.
  if (auto problem = SizeProblem(bytes, kFlashImageSize, "the whole flash")) return problem;
  // A QRS642 flash starts with its firmware image, configuration block included.
  return family == kFamilyQrs642 ? Family13ImageProblem(bytes.first(kImageSize13)) : Family10FlashProblem(bytes);
}

}  // namespace qfw
