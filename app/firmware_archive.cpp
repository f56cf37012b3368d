/*
 * Reads a firmware cabinet and refuses it unless every check passes: exactly one metainfo file,
 * which is parsed, the payload it names, every checksum it lists, and the catalog's signatures
 * when a catalog is present. The signer found that way is kept, and an unsigned archive is refused
 * when the trust settings demand a signature. Only after all of this is the payload copied out.
 * Each refusal is an ArchiveRefusal whose text ends by saying nothing was written.
 */
#include "app/firmware_archive.h"

#include <glib.h>

#include <memory>

#include "app/archive_catalog.h"
#include "app/archive_refusal.h"
#include "app/cabinet_reader.h"
#include "app/sha256.h"

namespace qfw {
namespace {

constexpr std::string_view kMetainfoSuffix = ".metainfo.xml";
constexpr std::string_view kCatalogSuffix = ".jcat";

[[noreturn]] void Refuse(const std::string& text) { throw ArchiveRefusal(text + "; nothing was written."); }

// The one file whose name ends with suffix, when there is one.
const CabinetFiles::value_type* FileEndingWith(const CabinetFiles& files, std::string_view suffix,
                                               const std::string& name) {
  const CabinetFiles::value_type* found = nullptr;
  for (const auto& entry : files) {
    if (!entry.first.ends_with(suffix)) continue;
    // A second match refuses the archive instead of picking one, so a cabinet with two metainfo
    // files or two catalogs never leaves the choice open.
    if (found != nullptr) Refuse(name + " holds more than one *" + std::string(suffix) + " file");
    found = &entry;
  }
  // Null when nothing matches; the metainfo caller treats that as a refusal, the catalog caller as
  // an unsigned archive.
  return found;
}

struct ChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

std::string Sha1Hex(std::span<const std::uint8_t> bytes) {
  const std::unique_ptr<GChecksum, ChecksumFree> sha1(g_checksum_new(G_CHECKSUM_SHA1));
  g_checksum_update(sha1.get(), bytes.data(), static_cast<gssize>(bytes.size()));
  // The digest text is copied into the returned string before the deleter frees the checksum.
  return g_checksum_get_string(sha1.get());
}

// The metainfo must name at least one checksum of the payload, and each
// must match.
void CheckPayload(const FirmwareMetainfo& info, std::span<const std::uint8_t> payload, const std::string& name) {
  if (info.checksums.empty()) {
    Refuse(name + ": its metainfo names no sha1 or sha256 checksum of " + info.payload);
  }
  for (const PayloadChecksum& checksum : info.checksums) {
    // Any kind other than sha256 is computed as SHA-1; ReadChecksums keeps only sha1 and sha256.
    const std::string actual = checksum.kind == "sha256" ? Sha256Hex(payload) : Sha1Hex(payload);
    // Every listed checksum must match, so one mismatch refuses the archive even when another kind
    // matches.
    if (actual != checksum.digest) {
      Refuse(name + ": the archive's " + checksum.kind + " checksum of " + info.payload +
             " does not match its metainfo: the metainfo says " + checksum.digest + ", the file has " + actual);
    }
  }
}

}  // namespace

std::vector<std::string> SystemTrustFolders() { return {"/etc/qfwupdate/pki", "/usr/share/qfwupdate/pki"}; }

FirmwareArchive ReadFirmwareArchive(std::span<const std::uint8_t> bytes, const std::string& name,
                                    const ArchiveTrust& trust) {
  const CabinetFiles files = ReadCabinet(bytes, name);
  const auto* metainfoFile = FileEndingWith(files, kMetainfoSuffix, name);
  if (metainfoFile == nullptr) Refuse(name + " holds no *.metainfo.xml: it is no firmware archive");
  FirmwareArchive archive{
      .release = {.metainfo = ReadMetainfo(metainfoFile->second, name + ": " + metainfoFile->first)}};
  const FirmwareMetainfo& info = archive.release.metainfo;
  const auto payload = files.find(info.payload);
  if (payload == files.end()) Refuse(name + " does not hold " + info.payload + ", the payload its metainfo names");
  CheckPayload(info, payload->second, name);
  if (const auto* catalog = FileEndingWith(files, kCatalogSuffix, name)) {
    archive.release.signer =
        CheckCatalog(catalog->second, files, {metainfoFile->first, info.payload}, trust.folders, name).signer;
  }
  // This runs after the catalog step, so an archive without a catalog has no signer and is refused
  // here.
  if (trust.requireSigned && !archive.release.signer) {
    Refuse(name + " is not signed by a trusted signer, and --require-signed refuses such an archive");
  }
  archive.payload = payload->second;
  return archive;
}

std::string SignerText(const ArchiveRelease& release) {
  return release.signer ? "signed by " + *release.signer : std::string("not signed");
}

std::string UnsignedWarning(const std::string& name) {
  return "warning: " + name +
         " is not signed by a trusted signer: who made it is not checked (the image checks still apply; "
         "--require-signed refuses such an archive)";
}

}  // namespace qfw
