#pragma once
// The Jcat catalog of a firmware archive, read and checked with libjcat:
// every checksum it holds for a file of the archive must match, and every
// signature must verify against the certificates and keys of the trust
// store. A signature that does not verify refuses the archive whoever made
// it: it is damaged, or its signer is not one this machine trusts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/cabinet_reader.h"

namespace qfw {

struct CatalogVerdict {
  // Who signed every file named in required, by the authority the
  // verification gives (the certificate's subject, or the key's user id);
  // nothing when some file of them carries no signature.
  std::optional<std::string> signer;
};

// Throws ArchiveRefusal (naming the archive as name) when the catalog cannot
// be read, names a file the archive does not hold, or holds a checksum that
// does not match or a signature that does not verify.
CatalogVerdict CheckCatalog(std::span<const std::uint8_t> catalog, const CabinetFiles& files,
                            const std::vector<std::string>& required, const std::vector<std::string>& trustFolders,
                            const std::string& name);

}  // namespace qfw
