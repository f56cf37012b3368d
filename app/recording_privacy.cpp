/*
 * Hides what could identify a user's hardware in recordings. UsbSerial gives each USB serial a
 * numbered placeholder of the same length and remembers the pair in serials_. InBytes then writes
 * those placeholders over the serials' plain and two-byte forms in raw data. A disk's INQUIRY
 * answer loses its product name and vendor-specific bytes. Note lists each kind of replacement
 * once. A serial is replaced by InBytes only after UsbSerial has seen it, and keep_ turns every
 * step off.
 */
#include "app/recording_privacy.h"

#include <algorithm>
#include <string_view>

#include "device/command_codes.h"

namespace qfw {
namespace {

// Offsets in a standard INQUIRY answer: vendor text at 8-15, product at 16-31, revision from 32.
constexpr std::size_t kInquiryVendor = 8;
constexpr std::size_t kInquiryProduct = 16;
constexpr std::size_t kInquiryRevision = 32;
constexpr std::size_t kInquiryVendorSpecific = 40;  // after the bridge's chip code (36-39)
constexpr std::string_view kBridgeVendor = "Quorell";

// Each byte is followed by a zero byte, which is the UTF-16LE form of an ASCII text.
std::vector<std::uint8_t> Utf16Of(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (const char c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

// Replaces every occurrence of from in bytes by to (of the same length);
// true when there was one.
bool ReplaceAll(std::span<std::uint8_t> bytes, const std::vector<std::uint8_t>& from,
                const std::vector<std::uint8_t>& to) {
  if (from.empty()) return false;
  bool found = false;
  auto at = bytes.begin();
  while (true) {
    // std::search, not the ranges one: clang 14 (the fuzz build) cannot
    // form a subrange of a span's iterators with this standard library.
    const auto match = std::search(at, bytes.end(), from.begin(), from.end());
    if (match == bytes.end()) return found;
    std::copy(to.begin(), to.end(), match);
    found = true;
    // Resuming after the replaced bytes keeps matches from overlapping.
    at = match + static_cast<std::ptrdiff_t>(from.size());
  }
}

void Fill(std::span<std::uint8_t> bytes, std::string_view text) {
  // Pads with spaces past the end of the text; a text longer than bytes is cut.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

}  // namespace

void SerialPrivacy::Note(std::string_view field) {
  if (std::ranges::find(replaced_, field) == replaced_.end()) replaced_.emplace_back(field);
}

// "XXXXXXXX" for the first serial, "XXXXXXX2" for the second, and so on.
std::string SerialPrivacy::PlaceholderOf(const std::string& serial) {
  const auto known = std::ranges::find(serials_, serial, &std::pair<std::string, std::string>::first);
  // A serial seen before keeps its placeholder, so one bridge reads the same throughout a
  // recording.
  if (known != serials_.end()) return known->second;
  // Example: a first six-character serial becomes "XXXXXX" and a second becomes "XXXXX2"; a number
  // longer than the serial is left out, leaving only X's.
  std::string placeholder(serial.size(), 'X');
  const std::string number = serials_.empty() ? "" : std::to_string(serials_.size() + 1);
  if (number.size() <= placeholder.size()) placeholder.replace(placeholder.size() - number.size(), number.size(), number);
  serials_.emplace_back(serial, placeholder);
  return placeholder;
}

std::string SerialPrivacy::UsbSerial(const std::string& serial) {
  if (keep_ || serial.empty()) return serial;
  Note(kReplacedUsbSerial);
  return PlaceholderOf(serial);
}

void SerialPrivacy::InBytes(std::span<std::uint8_t> bytes) {
  if (keep_) return;
  for (const auto& [serial, placeholder] : serials_) {
    if (serial.size() < kShortestReplacedSerial) continue;
    const bool text = ReplaceAll(bytes, {serial.begin(), serial.end()}, {placeholder.begin(), placeholder.end()});
    const bool wide = ReplaceAll(bytes, Utf16Of(serial), Utf16Of(placeholder));
    if (text || wide) Note(kReplacedFlashSerial);
  }
}

void SerialPrivacy::InInquiryAnswer(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> answer) {
  // Only INQUIRY answers that reach into the product field are touched.
  if (keep_ || cdb.empty() || cdb[0] != codes::kInquiryOpcode || answer.size() <= kInquiryProduct) return;
  const std::size_t vendorEnd = std::min(answer.size(), kInquiryProduct);
  const std::string vendor(answer.begin() + static_cast<std::ptrdiff_t>(kInquiryVendor),
                           answer.begin() + static_cast<std::ptrdiff_t>(vendorEnd));
  // An answer whose vendor field starts with kBridgeVendor is the bridge's own and stays whole;
  // any other is changed.
  if (vendor.starts_with(kBridgeVendor)) return;
  Fill(answer.subspan(kInquiryProduct, std::min(answer.size(), kInquiryRevision) - kInquiryProduct), "DISK");
  // Revision bytes 32-39 stay as they are; every byte from 40 on becomes a space.
  if (answer.size() > kInquiryVendorSpecific) std::ranges::fill(answer.subspan(kInquiryVendorSpecific), ' ');
  Note(kReplacedDiskIdentity);
}

}  // namespace qfw
