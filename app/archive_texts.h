#pragma once
// What the programs say about a firmware archive given with --image: its
// release, who signed it, its release notes, and the same for JSON.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

#include "app/image_file.h"

namespace qfw {

// "FILE: release 67.01 of QRS642 firmware (com.example.id): SUMMARY; signed
// by SIGNER" (or "not signed"). Nothing for a raw image.
std::optional<std::string> ReleaseText(const ImageFile* file);

// The warning for an archive used without a trusted signature.
std::optional<std::string> ArchiveWarning(const ImageFile* file);

// The first lines of the release notes, each indented by two spaces, with
// a last line saying how many more there are.
std::string ReleaseNotesHead(const ArchiveRelease& release, std::size_t lines);

// {"file", "componentId", "name", "summary", "version", "provides", "signer",
// "notes"}, or null for a raw image or none.
nlohmann::json ArchiveJson(const ImageFile* file);

}  // namespace qfw
