#pragma once
// A firmware archive as Linux distributes device firmware: a cabinet
// holding the payload, a *.metainfo.xml that says which devices it is for,
// its release and the payload's checksums, and optionally a *.jcat catalog
// with checksums and signatures of the files. Reading one checks all of it
// before the payload is used; the image checks come after, as for a raw
// image.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/firmware_metainfo.h"

namespace qfw {

// Where the certificates and keys of trusted signers are kept.
struct ArchiveTrust {
  std::vector<std::string> folders;
  bool requireSigned = false;  // refuse an archive no trusted signer signed
};

// The system's trust store: the administrator's folder, then the package's.
std::vector<std::string> SystemTrustFolders();

struct ArchiveRelease {
  FirmwareMetainfo metainfo;
  std::optional<std::string> signer;  // who signed it; nothing when it is not signed
};

struct FirmwareArchive {
  ArchiveRelease release;
  std::vector<std::uint8_t> payload;
};

// Throws ArchiveRefusal (naming the archive as name) for anything it does
// not use: truncated or malformed, without metainfo or payload, a checksum
// that does not match, a signature that does not verify, or, with
// trust.requireSigned, not signed.
FirmwareArchive ReadFirmwareArchive(std::span<const std::uint8_t> bytes, const std::string& name,
                                    const ArchiveTrust& trust);

// "not signed", or the signer.
std::string SignerText(const ArchiveRelease& release);

// The warning for an archive that is used without a trusted signature.
std::string UnsignedWarning(const std::string& name);

}  // namespace qfw
