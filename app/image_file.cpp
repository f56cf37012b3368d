/*
 * Loads the image named by --image: the bytes are read, a cabinet is replaced by its checked
 * payload, and the resulting bytes must pass the firmware image check, whose family is kept. Every
 * failure becomes an ImageFileRefusal; those from the read and the image check end with the
 * nothing-written text.
 */
#include "app/image_file.h"

#include "app/archive_refusal.h"
#include "app/cabinet_reader.h"
#include "app/outcome_texts.h"
#include "flash/image_check.h"
#include "flash/image_file.h"

namespace qfw {

namespace {

// The archive's release and its payload in place of the file's bytes.
ImageFile FromArchive(const std::string& path, std::span<const std::uint8_t> bytes, const ArchiveTrust& trust) {
  try {
    // The archive's refusal message is passed on as it stands, without the nothing-written
    // sentence the other refusals get.
    FirmwareArchive archive = ReadFirmwareArchive(bytes, path, trust);
    return {.path = path, .bytes = std::move(archive.payload), .archive = std::move(archive.release)};
  } catch (const ArchiveRefusal& refusal) {
    throw ImageFileRefusal(refusal.what());
  }
}

}  // namespace

ImageFile LoadImageFile(const std::string& path, const ArchiveTrust& trust) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadImageFile(path);
  } catch (const ImageFileError& error) {
    throw ImageFileRefusal(std::string(error.what()) + ".\n" + std::string(kNothingWrittenText));
  }
  // Whether the file is an archive is decided by its content, not its name.
  ImageFile file = LooksLikeCabinet(bytes) ? FromArchive(path, bytes, trust) : ImageFile{.path = path, .bytes = bytes};
  const ImageCheck check = CheckFirmwareImage(file.bytes);
  if (check.problem) {
    // For an archive the message also names the payload, because the checked bytes are the
    // payload's.
    const std::string what = file.archive ? path + " (its payload " + file.archive->metainfo.payload + ")" : path;
    throw ImageFileRefusal(what + " is not a " + std::string(ImageFamilyName(check.family)) +
                           " firmware image: " + *check.problem + ".\n" + std::string(kNothingWrittenText));
  }
  file.family = check.family;
  return file;
}

}  // namespace qfw
