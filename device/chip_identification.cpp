/*
 * Works out a device's chip family and revision by questioning it and matching the answers against
 * the family table. IdentifyChip matches the INQUIRY code first and, without a match, falls back
 * to the identify word and chip information. The family's row then decides how the revision is
 * read. Each helper updates one shared Identity in place, and a step that gets no usable answer
 * leaves what earlier steps found.
 */
#include "device/chip_identification.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "device/command_codes.h"
#include "device/commands.h"

namespace qfw {
namespace {

constexpr std::size_t kInquiryLength = 40;
constexpr std::size_t kInquiryCodeOffset = 36;
constexpr std::size_t kCodeLength = 4;
constexpr std::size_t kTagOffset = 8;
constexpr std::size_t kTagLength = 3;
constexpr std::size_t kChipInfoLength = 16;
constexpr std::size_t kRevisionInfoLength = 12;
constexpr std::size_t kChipCodeLength = 40;
constexpr std::uint32_t kVariantAddress = 0xFDB0;
constexpr std::uint8_t kVariantThreshold = 0xB4;
constexpr std::string_view kChipInfoFailText = "Get chip information fail !";

struct Identity {
  std::uint8_t family = kFamilyUnknown;
  std::uint8_t revision = 0;
};

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// An ASCII digit minus '0', computed on 8 bits as the controller does.
std::uint8_t DigitValue(std::uint8_t c, std::uint8_t zero) { return static_cast<std::uint8_t>(c - zero); }

// "%X%X" of two bytes: upper-case hex without leading zeros, joined.
std::string HexPair(std::uint8_t high, std::uint8_t low) {
  // Each byte gives one or two digits, so the text is cut at no point: 0x3C and 0x05 give "3C5",
  // the low byte's leading zero dropped.
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%X%X", high, low);
  return text.data();
}

bool HasChipInfoMagic(std::span<const std::uint8_t> info) {
  return info[0] == codes::kChipInfoMagic0 && info[1] == codes::kChipInfoMagic1;
}

// The first family whose column holds value.
template <typename Column, typename Value>
std::optional<std::uint8_t> FamilyWhere(Column ChipFamilyRow::*column, const Value& value) {
  // Rows are scanned in table order, so the lowest family wins; identifyBits 0 finds family 14,
  // since rows without identify bits hold no value.
  for (std::size_t family = 0; family < kChipFamilies.size(); ++family) {
    if (kChipFamilies[family].*column == value) return static_cast<std::uint8_t>(family);
  }
  return std::nullopt;
}

// Codes and tags are compared whole; a family without one is never found by it.
std::optional<std::uint8_t> FamilyByText(std::string_view ChipFamilyRow::*column, std::string_view text) {
  // An empty text would otherwise match family 0, whose code and tag are empty.
  if (text.empty()) return std::nullopt;
  return FamilyWhere(column, text);
}

std::optional<std::uint8_t> FamilyByUsbIds(std::string_view vendor, std::string_view product) {
  for (std::size_t family = 0; family < kChipFamilies.size(); ++family) {
    const auto& ids = kChipFamilies[family].usbIds;
    // The row's ids only need to occur inside the "%X%X" texts, not equal them.
    if (ids && vendor.find(ids->vendor) != std::string_view::npos &&
        product.find(ids->product) != std::string_view::npos) {
      return static_cast<std::uint8_t>(family);
    }
  }
  return std::nullopt;
}

// Identify word and chip information, for devices without an INQUIRY code.
void IdentifyByChipInfo(Transport& t, const std::string& path, Identity& id) {
  std::array<std::uint8_t, 2> identify{};
  // A device that rejects the command (a plain USB disk answers CHECK
  // CONDITION) completes the request without data: that is no answer.
  const TransferResult identified = CmdReadIdentify(t, path, identify);
  // An unknown transferred count counts as zero, so the family stays as it was.
  if (!identified.ok || identified.transferred.value_or(0) == 0) return;
  std::array<std::uint8_t, kChipInfoLength> info{};
  if (!CmdReadChipInfo(t, path, info).ok) return;
  if (!HasChipInfoMagic(info)) {
    // Bits 5-6 of the first identify byte pick families 14 to 17: 0x60 gives 3, family 17.
    const auto bits = static_cast<std::uint8_t>((identify[0] >> 5) & 3);
    id.family = FamilyWhere(&ChipFamilyRow::identifyBits, std::optional(bits)).value_or(id.family);
    return;
  }
  const auto family = FamilyOfChipInfo(info);
  // A family found by its USB ids keeps its revision; otherwise byte 11 is taken as a digit, '2'
  // giving 2, whether or not a family was found.
  if (family && kChipFamilies[*family].usbIds) {
    id.family = *family;
    return;
  }
  id.family = family.value_or(id.family);
  id.revision = DigitValue(info[11], '0');
}

void ApplyChipCode(Transport& t, const std::string& path, Identity& id) {
  std::array<std::uint8_t, kChipCodeLength> code{};
  // When the chip code cannot be read, the row's fallback revision is used if it has one: family 1
  // gets revision 1.
  if (!CmdReadChipCode(t, path, code)) {
    id.revision = ChipFamilyFacts(id.family).revisionWithoutChipCode.value_or(id.revision);
    return;
  }
  const std::string_view text = AsText(code);
  // Byte 5 is the revision character, taken minus 0x2F: '3' (0x33) gives 4. For family 6 a zero
  // byte gives 1 instead. Without a matching prefix, family and revision stay.
  const std::uint8_t c = code[5];
  for (std::size_t family = 0; family < kChipFamilies.size(); ++family) {
    const auto& route = kChipFamilies[family].chipCode;
    if (route && text.starts_with(route->prefix)) {
      id.family = static_cast<std::uint8_t>(family);
      id.revision = route->zeroIsRevisionOne && c == 0x00 ? 1 : DigitValue(c, 0x2F);
      return;
    }
  }
}

void ApplyChipInfoDigit(const Context& context, const std::string& path, Identity& id) {
  std::array<std::uint8_t, kRevisionInfoLength> info{};
  const bool ok = CmdReadChipInfo(context.transport, path, info).ok && HasChipInfoMagic(info);
  if (ok && (info[11] == '1' || info[11] == '2')) {
    id.revision = DigitValue(info[11], '0');
    return;
  }
  // A failed read, missing magic or a byte other than '1' or '2' tells the user and leaves the
  // revision as it was.
  context.host.messages.Show(kChipInfoFailText, "Error", MessageIcon::Error);
}

void ApplyRevisionRules(const Context& context, const std::string& path, Identity& id) {
  const ChipFamilyRow& row = ChipFamilyFacts(id.family);
  switch (row.revision) {
    case RevisionSource::ChipCode:
      ApplyChipCode(context.transport, path, id);
      return;
    case RevisionSource::ChipInfoDigit:
      ApplyChipInfoDigit(context, path, id);
      return;
    case RevisionSource::None:
      break;
  }
  // Only families whose revision has no other source reach the variant probe; of those, only
  // family 10 has a variant revision.
  if (row.variantRevision && ReadVariantFlag(context.transport, path)) id.revision = *row.variantRevision;
}

}  // namespace

ChipId IdentifyChip(const Context& context, const std::string& path) {
  Transport& t = context.transport;
  Identity id;
  std::array<std::uint8_t, kInquiryLength> inquiry{};
  // When INQUIRY fails, the family stays 0, yet the revision rules still run: family 0 reads the
  // chip code, which can still name a family.
  if (Inquiry(t, path, inquiry)) {
    if (const auto family = FamilyOfInquiry(inquiry)) {
      id.family = *family;
    } else {
      IdentifyByChipInfo(t, path, id);
    }
  }
  ApplyRevisionRules(context, path, id);
  return MakeChipId(id.family, id.revision);
}

std::optional<std::uint8_t> FamilyOfInquiry(std::span<const std::uint8_t> inquiry) {
  if (inquiry.size() < kInquiryCodeOffset + kCodeLength) return std::nullopt;
  return FamilyByText(&ChipFamilyRow::inquiryCode, AsText(inquiry.subspan(kInquiryCodeOffset, kCodeLength)));
}

std::optional<std::uint8_t> FamilyOfChipInfo(std::span<const std::uint8_t> info) {
  if (info.size() < kTagOffset + kTagLength || !HasChipInfoMagic(info)) return std::nullopt;
  const std::string vendor = HexPair(info[2], info[3]);
  const std::string product = HexPair(info[4], info[5]);
  // USB ids win over the tag, so a device whose ids match family 18 is family 18 whatever its tag
  // says.
  if (const auto family = FamilyByUsbIds(vendor, product)) return family;
  return FamilyByText(&ChipFamilyRow::tag, AsText(info.subspan(kTagOffset, kTagLength)));
}

bool IsSupportedFamily(const Context& context, const std::string& path) {
  return IsUpdatedFamily(ChipFamilyOf(IdentifyChip(context, path)));
}

bool ReadVariantFlag(Transport& transport, const std::string& path) {
  std::array<std::uint8_t, 4> memory{};
  // The four bytes start at 0xFDB0, so memory[1] is byte 0xFDB1; a failed read counts as no
  // variant.
  return CmdReadMemory(transport, path, memory, kVariantAddress) && memory[1] >= kVariantThreshold;
}

}  // namespace qfw
