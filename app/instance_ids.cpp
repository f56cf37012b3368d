/*
 * Derives the GUIDs archives use to name a bridge. UuidBytes and UuidText convert between UUID
 * text and bytes. NameBasedGuid hashes the namespace bytes and the name with SHA-1 into a
 * version-5 UUID, and BridgeInstanceIds builds the instance ID strings with their GUIDs.
 * UsbIdsFromChipInfo takes the vendor and product ids for those strings from a chip-information
 * answer.
 */
#include "app/instance_ids.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace qfw {
namespace {

constexpr std::size_t kUuidSize = 16;
constexpr std::size_t kChipInfoIdsEnd = 6;

std::array<std::uint8_t, kUuidSize> UuidBytes(std::string_view text) {
  std::array<std::uint8_t, kUuidSize> bytes{};
  std::size_t n = 0;
  // Pairs of hex digits are read and hyphens skipped, so "6ba7b810-..." starts with bytes 0x6b and
  // 0xa7; a final lone digit is ignored, and bytes not reached stay zero.
  for (std::size_t i = 0; i + 1 < text.size() && n < bytes.size(); ++i) {
    if (text[i] == '-') continue;
    bytes[n++] = static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16));
    ++i;
  }
  return bytes;
}

std::string UuidText(std::span<const std::uint8_t, kUuidSize> bytes) {
  std::string text;
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string Hex4(std::uint16_t value) {
  std::array<char, 8> text{};
  // Four upper-case, zero-padded digits, as the instance IDs use them; 0x0642 gives "0642".
  std::snprintf(text.data(), text.size(), "%04X", value);
  return text.data();
}

struct ChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

}  // namespace

std::string NameBasedGuid(std::string_view text, std::string_view nameSpace) {
  const std::array<std::uint8_t, kUuidSize> space = UuidBytes(nameSpace);
  const std::unique_ptr<GChecksum, ChecksumFree> sha1(g_checksum_new(G_CHECKSUM_SHA1));
  g_checksum_update(sha1.get(), space.data(), static_cast<gssize>(space.size()));
  g_checksum_update(sha1.get(), reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  std::array<std::uint8_t, 20> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(sha1.get(), digest.data(), &length);
  std::array<std::uint8_t, kUuidSize> uuid{};
  // Only the first 16 of the 20 digest bytes make the UUID.
  std::copy_n(digest.begin(), uuid.size(), uuid.begin());
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x50);  // version 5
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  return UuidText(uuid);
}

std::vector<InstanceId> BridgeInstanceIds(std::uint16_t vendorId, std::uint16_t productId, std::uint8_t family) {
  const std::string usb = "USB\\VID_" + Hex4(vendorId) + "&PID_" + Hex4(productId);
  std::array<char, 8> familyText{};
  // The family as at least two decimal digits: 5 gives "05" and 13 gives "13".
  std::snprintf(familyText.data(), familyText.size(), "%02u", unsigned{family});
  std::vector<InstanceId> ids;
  // The plain USB ID comes first and the one with the family second, each paired with its GUID.
  for (const std::string& id : {usb, usb + "&FAMILY_" + familyText.data()}) ids.push_back({id, NameBasedGuid(id)});
  return ids;
}

std::optional<UsbIds> UsbIdsFromChipInfo(std::span<const std::uint8_t> info, std::size_t transferred) {
  // Both the buffer and the count of bytes actually transferred must cover bytes 0 to 5.
  if (info.size() < kChipInfoIdsEnd || transferred < kChipInfoIdsEnd) return std::nullopt;
  if (info[0] != 0xF4 || info[1] != 0xE7) return std::nullopt;
  return UsbIds{.vendor = static_cast<std::uint16_t>(info[2] << 8 | info[3]),
                .product = static_cast<std::uint16_t>(info[4] << 8 | info[5])};
}

}  // namespace qfw
