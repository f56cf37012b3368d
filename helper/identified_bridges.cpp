/*
 * Remembers, per path, where a node sat when an identification answer named a family this program
 * updates. Later lookups succeed only while the node still sits at the same place.
 */
#include "helper/identified_bridges.h"

#include "device/chip_family.h"
#include "device/chip_identification.h"

namespace qfw::helper {
namespace {

// Only INQUIRY and chip-info answers can name a family; any other command identifies nothing.
std::optional<std::uint8_t> FamilyNamed(VendorCommand command, std::span<const std::uint8_t> answer) {
  switch (command) {
    case VendorCommand::Inquiry: return FamilyOfInquiry(answer);
    case VendorCommand::ReadChipInfo: return FamilyOfChipInfo(answer);
    default: return std::nullopt;
  }
}

}  // namespace

void IdentifiedBridges::Saw(const std::string& path, const VendorCommandRow& row,
                            std::span<const std::uint8_t> answer, const NodePlace& where) {
  const auto family = FamilyNamed(row.command, answer);
  // A node whose port and serial are unknown is not recorded, even when its answer names an
  // updated family.
  if (family && IsUpdatedFamily(*family) && where.identity) bridges_[path] = where;
}

std::optional<BridgeIdentity> IdentifiedBridges::Identified(const std::string& path, const NodePlace& where) const {
  const auto bridge = bridges_.find(path);
  // The whole NodePlace is compared, attachment token included. A node that left and came back
  // therefore fails even at the same port and serial.
  if (bridge == bridges_.end() || !where.identity || bridge->second != where) return std::nullopt;
  return bridge->second.identity;
}

}  // namespace qfw::helper
