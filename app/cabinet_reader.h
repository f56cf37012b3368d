#pragma once
// The files of a cabinet archive (.cab), read in memory by libgcab. Sizes
// are bounded before anything is extracted: an archive is a file users
// download, and it may be truncated, damaged or made to exhaust memory.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace qfw {

inline constexpr std::size_t kMaxArchiveFiles = 16;
// Everything it holds together: a firmware image is at most 64 KiB, the
// metainfo and the catalog a few KiB.
inline constexpr std::size_t kMaxArchiveContent = 1 << 20;

// Whether bytes begin as a cabinet archive does ("MSCF").
bool LooksLikeCabinet(std::span<const std::uint8_t> bytes);

using CabinetFiles = std::map<std::string, std::vector<std::uint8_t>>;

// The files by name. Throws ArchiveRefusal naming the archive by name when
// it is truncated, malformed or too large.
CabinetFiles ReadCabinet(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace qfw
