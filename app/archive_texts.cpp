/*
 * Formats a firmware archive's release for the programs' output: a one-line release text, the
 * unsigned warning, the head of the release notes and a JSON object. Each function taking an
 * ImageFile returns nothing, or JSON null, when there is no file or the file carries no archive.
 */
#include "app/archive_texts.h"

namespace qfw {

std::optional<std::string> ReleaseText(const ImageFile* file) {
  if (file == nullptr || !file->archive) return std::nullopt;
  const FirmwareMetainfo& info = file->archive->metainfo;
  std::string text = file->path + ": release " + info.version + " of " +
                     (info.name.empty() ? info.componentId : info.name + " (" + info.componentId + ")");
  if (!info.summary.empty()) text += ": " + info.summary;
  return text + "; " + SignerText(*file->archive);
}

std::optional<std::string> ArchiveWarning(const ImageFile* file) {
  // The warning is given only for an archive that has no signer.
  if (file == nullptr || !file->archive || file->archive->signer) return std::nullopt;
  return UnsignedWarning(file->path);
}

std::string ReleaseNotesHead(const ArchiveRelease& release, std::size_t lines) {
  const std::vector<std::string>& notes = release.metainfo.notes;
  std::string text;
  for (std::size_t i = 0; i < notes.size() && i < lines; ++i) text += "  " + notes[i] + "\n";
  if (notes.size() > lines) text += "  (" + std::to_string(notes.size() - lines) + " more lines)\n";
  return text;
}

nlohmann::json ArchiveJson(const ImageFile* file) {
  if (file == nullptr || !file->archive) return nullptr;
  const FirmwareMetainfo& info = file->archive->metainfo;
  // An unsigned archive's "signer" is JSON null rather than an empty string.
  return {{"file", file->path},
          {"componentId", info.componentId},
          {"name", info.name},
          {"summary", info.summary},
          {"version", info.version},
          {"provides", info.provides},
          {"signer", file->archive->signer ? nlohmann::json(*file->archive->signer) : nlohmann::json(nullptr)},
          {"notes", info.notes}};
}

}  // namespace qfw
