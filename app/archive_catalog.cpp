/*
 * Checks a firmware archive's Jcat catalog against the archive's unpacked files and reports who
 * signed the required ones. CheckCatalog imports the catalog bytes and builds a libjcat context.
 * The context's keyring lives in a throwaway folder, and its public keys come from each trust
 * folder that exists. It then walks the catalog's items twice, first verifying only checksum blobs
 * and then only signature blobs. Any unknown file, mismatched checksum or unverifiable signature
 * throws ArchiveRefusal through Refuse, so a caller gets either an exception or a verdict. When a
 * PKCS#7 signature fails, OwnSigner checks it against its own embedded certificate so the refusal
 * can name a sound but untrusted signer.
 */
#include "app/archive_catalog.h"

#include <gio/gio.h>
#include <gnutls/gnutls.h>
#include <gnutls/pkcs7.h>
#include <gnutls/x509.h>
// libjcat's headers declare C functions without saying so to C++.
extern "C" {
#include <jcat.h>
}

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "app/archive_refusal.h"
#include "app/glib_handles.h"

namespace qfw {
namespace {

// The suffix is added here so that every refusal raised in this file ends the same way.
[[noreturn]] void Refuse(const std::string& text) { throw ArchiveRefusal(text + "; nothing was written."); }

// IsChecksum and IsSignature are the filters of the two passes. A blob of a kind in neither set is
// skipped by both passes and so is never verified.
bool IsChecksum(JcatBlobKind kind) {
  return kind == JCAT_BLOB_KIND_SHA256 || kind == JCAT_BLOB_KIND_SHA1 || kind == JCAT_BLOB_KIND_SHA512;
}

bool IsSignature(JcatBlobKind kind) {
  return kind == JCAT_BLOB_KIND_PKCS7 || kind == JCAT_BLOB_KIND_GPG || kind == JCAT_BLOB_KIND_ED25519;
}

// A keyring folder of its own for the GPG engine, removed afterwards: the
// verification leaves nothing behind in the user's folders.
class TemporaryKeyring {
 public:
  // g_dir_make_tmp replaces the XXXXXX with a unique name and creates the folder. If it fails, the
  // archive is refused rather than checked without a keyring.
  TemporaryKeyring() {
    glib::Error error;
    gchar* made = g_dir_make_tmp("qfwupdate-keyring-XXXXXX", error.Out());
    if (made == nullptr) Refuse("the archive's signatures cannot be checked: " + error.Message());
    path_ = made;
    // path_ holds its own copy of the string, so the GLib allocation is released at once.
    g_free(made);
  }
  // A copy would own the same path, and its destructor would remove the folder while the other
  // object still uses it.
  TemporaryKeyring(const TemporaryKeyring&) = delete;
  TemporaryKeyring& operator=(const TemporaryKeyring&) = delete;
  ~TemporaryKeyring() {
    // A destructor must not throw, so a failed removal is ignored and the folder stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Wraps the catalog bytes in a GBytes-backed memory stream for libjcat. A catalog it cannot parse
// is refused under the archive's name.
glib::Object<JcatFile> Import(std::span<const std::uint8_t> catalog, const std::string& name) {
  const glib::Bytes bytes = glib::BytesOf(catalog.data(), catalog.size());
  const glib::Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  glib::Object<JcatFile> file(jcat_file_new());
  glib::Error error;
  if (!jcat_file_import_stream(file.get(), stream.get(), JCAT_IMPORT_FLAG_NONE, nullptr, error.Out())) {
    Refuse(name + " is not a Jcat catalog this program can read: " + error.Message());
  }
  return file;
}

// The keyring path is set before any keys are added. A trust folder that is missing or not a
// directory is skipped without error, because is_directory with an error_code returns false. If
// none exists, the context gets no public keys at all.
glib::Object<JcatContext> TrustContext(const std::vector<std::string>& trustFolders, const std::string& keyring) {
  glib::Object<JcatContext> context(jcat_context_new());
  jcat_context_set_keyring_path(context.get(), keyring.c_str());
  for (const std::string& folder : trustFolders) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) jcat_context_add_public_keys(context.get(), folder.c_str());
  }
  return context;
}

// The references bind to the caller's strings. Each ItemCheck is built as a temporary in the call
// to VerifyBlobs and lives only for that call. It carries what VerifyBlobs needs to word its
// refusals.
struct ItemCheck {
  JcatContext* context;
  const std::string& archive;
  const std::string& file;
  const std::vector<std::string>& trustFolders;
};

struct Pkcs7Free {
  void operator()(gnutls_pkcs7_t pkcs7) const { gnutls_pkcs7_deinit(pkcs7); }
};
// The 1 makes GnuTLS also deinitialize the CA certificates held in the list. Once add_cas
// succeeds, the list owns the certificate and it must not be freed separately.
struct TrustListFree {
  void operator()(gnutls_x509_trust_list_t list) const { gnutls_x509_trust_list_deinit(list, 1); }
};

// Gives a view of the GBytes data with no copy, so the datum is valid only while bytes is alive.
// The const_cast exists only because gnutls_datum_t has a non-const pointer. The size is narrowed
// to unsigned int.
gnutls_datum_t DatumOf(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
  return {const_cast<unsigned char*>(data), static_cast<unsigned int>(size)};
}

// The signer of a PKCS#7 signature that verifies against the certificate it
// carries: a sound signature by someone this machine does not trust, told
// apart from one that is damaged or forged.
std::optional<std::string> OwnSigner(JcatBlob* blob, GBytes* data) {
  gnutls_pkcs7_t raw = nullptr;
  if (gnutls_pkcs7_init(&raw) < 0) return std::nullopt;
  const std::unique_ptr<gnutls_pkcs7_int, Pkcs7Free> pkcs7(raw);
  GBytes* signature = jcat_blob_get_data(blob);
  if (signature == nullptr) return std::nullopt;
  const gnutls_datum_t encoded = DatumOf(signature);
  // The blob may hold PEM or DER, so PEM is tried first and DER only if PEM fails.
  if (gnutls_pkcs7_import(pkcs7.get(), &encoded, GNUTLS_X509_FMT_PEM) < 0 &&
      gnutls_pkcs7_import(pkcs7.get(), &encoded, GNUTLS_X509_FMT_DER) < 0) {
    return std::nullopt;
  }
  gnutls_datum_t der{};
  // Only the first certificate in the signature (index 0) is considered as the possible signer.
  if (gnutls_pkcs7_get_crt_raw2(pkcs7.get(), 0, &der) < 0) return std::nullopt;
  gnutls_x509_crt_t certificate = nullptr;
  const bool imported = gnutls_x509_crt_init(&certificate) >= 0 &&
                        gnutls_x509_crt_import(certificate, &der, GNUTLS_X509_FMT_DER) >= 0;
  // der was allocated by GnuTLS and is freed here whether or not the import succeeded.
  gnutls_free(der.data);
  gnutls_x509_trust_list_t rawList = nullptr;
  // On either failure the certificate is still ours, so it is freed here if it was created.
  if (!imported || gnutls_x509_trust_list_init(&rawList, 0) < 0) {
    if (certificate != nullptr) gnutls_x509_crt_deinit(certificate);
    return std::nullopt;
  }
  const std::unique_ptr<gnutls_x509_trust_list_st, TrustListFree> list(rawList);
  // add_cas returns how many certificates it took. Any result other than 1 leaves the certificate
  // with us to free. On success TrustListFree releases it with the list.
  if (gnutls_x509_trust_list_add_cas(list.get(), &certificate, 1, 0) != 1) {
    gnutls_x509_crt_deinit(certificate);
    return std::nullopt;
  }
  const gnutls_datum_t content = DatumOf(data);
  // The signature is verified with its own certificate as the only authority and the item's bytes
  // as the detached content. A failure here means the signature is damaged or forged, so nothing
  // is returned and the caller gives the generic refusal.
  if (gnutls_pkcs7_verify(pkcs7.get(), list.get(), nullptr, 0, 0, &content, 0) < 0) return std::nullopt;
  gnutls_datum_t dn{};
  // The signature did verify, so a missing subject still yields a signer, only an unnamed one.
  if (gnutls_x509_crt_get_dn3(certificate, &dn, 0) < 0) return std::string("an unknown signer");
  std::string name(reinterpret_cast<const char*>(dn.data), dn.size);
  gnutls_free(dn.data);
  return name;
}

// Joins the folders with " or ", so {"/a", "/b"} gives "/a or /b" and an empty list gives "".
std::string Folders(const std::vector<std::string>& folders) {
  std::string text;
  for (const std::string& folder : folders) text += (text.empty() ? "" : " or ") + folder;
  return text;
}

// The blobs of the kinds wanted, each verified; the authorities of those
// that are signatures. The checksums go first: a file that changed says so
// plainly rather than as a signature that does not verify.
std::optional<std::string> VerifyBlobs(const ItemCheck& check, JcatItem* item, GBytes* data,
                                       bool (*wanted)(JcatBlobKind)) {
  // A null array from libjcat is treated as an item with no blobs.
  const glib::PtrArray blobs(jcat_item_get_blobs(item));
  std::optional<std::string> signer;
  for (guint i = 0; blobs && i < blobs->len; ++i) {
    auto* blob = static_cast<JcatBlob*>(g_ptr_array_index(blobs.get(), i));
    const JcatBlobKind kind = jcat_blob_get_kind(blob);
    if (!wanted(kind)) continue;
    glib::Error error;
    const glib::Object<JcatResult> result(
        jcat_context_verify_blob(check.context, data, blob, JCAT_VERIFY_FLAG_NONE, error.Out()));
    // A failed checksum refuses at once with the checksum kind and the file's name.
    if (!result && IsChecksum(kind)) {
      Refuse(check.archive + ": the archive's " + jcat_blob_kind_to_string(kind) + " checksum of " + check.file +
             " does not match its catalog: " + error.Message());
    }
    // Only a failed PKCS#7 blob gets the self-signed retry. Failed GPG and ED25519 blobs go
    // straight to the generic refusal below.
    const auto stranger = !result && kind == JCAT_BLOB_KIND_PKCS7 ? OwnSigner(blob, data) : std::nullopt;
    if (stranger) {
      Refuse(check.archive + ": the archive's signature does not verify: " + check.file + " is signed by " +
             *stranger + ", which is not a trusted signer (its certificate is not in " + Folders(check.trustFolders) +
             ")");
    }
    if (!result) {
      Refuse(check.archive + ": the archive's signature does not verify: " + check.file + ": " + error.Message());
    }
    // Only a signature kind sets signer, so in the checksum pass the result stays empty. If an
    // item has several signature blobs, the last one's authority wins. An empty or missing
    // authority falls back to the kind's name.
    if (IsSignature(kind)) {
      const char* authority = jcat_result_get_authority(result.get());
      signer = authority != nullptr && *authority != '\0' ? authority : jcat_blob_kind_to_string(kind);
    }
  }
  return signer;
}

}  // namespace

CatalogVerdict CheckCatalog(std::span<const std::uint8_t> catalog, const CabinetFiles& files,
                            const std::vector<std::string>& required, const std::vector<std::string>& trustFolders,
                            const std::string& name) {
  // The catalog is imported before anything else, so an unreadable one is refused before a
  // temporary folder exists.
  const glib::Object<JcatFile> file = Import(catalog, name);
  // The keyring is declared before the context, so the context is destroyed before its keyring
  // folder is removed.
  const TemporaryKeyring keyring;
  const glib::Object<JcatContext> context = TrustContext(trustFolders, keyring.Path());
  const glib::PtrArray items(jcat_file_get_items(file.get()));
  std::map<std::string, std::optional<std::string>> signers;
  // Every item's checksums are checked before any signature. A changed file is therefore reported
  // as a checksum mismatch even when another item's signature would have failed first.
  for (bool (*wanted)(JcatBlobKind) : {IsChecksum, IsSignature}) {
    for (guint i = 0; items && i < items->len; ++i) {
      auto* item = static_cast<JcatItem*>(g_ptr_array_index(items.get(), i));
      const std::string id = jcat_item_get_id(item);
      const auto content = files.find(id);
      // This check runs in the checksum pass, so a catalog naming a file the archive lacks is
      // refused before any signature is looked at.
      if (content == files.end()) Refuse(name + ": its catalog names " + id + ", which the archive does not hold");
      const glib::Bytes data = glib::BytesOf(content->second.data(), content->second.size());
      const auto signer = VerifyBlobs({context.get(), name, id, trustFolders}, item, data.get(), wanted);
      // Only the signature pass records entries. An item with no signature blob is stored with an
      // empty signer, and a repeated id overwrites the earlier entry.
      if (wanted == IsSignature) signers[id] = signer;
    }
  }
  CatalogVerdict verdict;
  std::set<std::string> authorities;
  // Each required file must have a signer, or the verdict stays unsigned; this is not a refusal. A
  // required file missing from the catalog counts the same way.
  for (const std::string& needed : required) {
    const auto found = signers.find(needed);
    if (found == signers.end() || !found->second) return verdict;
    authorities.insert(*found->second);
  }
  // With an empty required list no authority is collected, so the verdict is unsigned.
  if (authorities.empty()) return verdict;
  std::string names;
  // The set sorts and deduplicates the names. Two files signed by one authority give that name
  // once, and two authorities give "A; B" in sorted order.
  for (const std::string& authority : authorities) names += (names.empty() ? "" : "; ") + authority;
  verdict.signer = names;
  return verdict;
}

}  // namespace qfw
