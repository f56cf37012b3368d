/*
 * Computes SHA-256 with GLib's GChecksum, which is held in a unique_ptr whose deleter frees it on
 * every return and throw. Sha256Hex formats the 32-byte result as lower-case text.
 */
#include "app/sha256.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace qfw {
namespace {

struct ChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

}  // namespace

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
  const std::unique_ptr<GChecksum, ChecksumFree> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  if (!checksum) throw std::runtime_error("SHA-256 is not available");
  // GChecksum takes a signed length: feed large inputs in pieces.
  constexpr std::size_t kPiece = 1U << 30;
  // For example, 3 GiB of input is fed as three 1 GiB updates. Empty input makes no update and
  // yields the digest of the empty string.
  for (std::size_t offset = 0; offset < bytes.size(); offset += kPiece) {
    const std::span<const std::uint8_t> piece = bytes.subspan(offset, std::min(kPiece, bytes.size() - offset));
    g_checksum_update(checksum.get(), piece.data(), static_cast<gssize>(piece.size()));
  }
  Sha256Digest digest{};
  // The length goes in as the buffer size and comes back as the number of bytes written.
  gsize length = digest.size();
  g_checksum_get_digest(checksum.get(), digest.data(), &length);
  if (length != digest.size()) throw std::runtime_error("SHA-256 gave a digest of an unexpected length");
  return digest;
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : Sha256(bytes)) {
    // High nibble first: byte 0x0f gives "0f".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace qfw
