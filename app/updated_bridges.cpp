/*
 * Collects the image type names of the family-table rows that have an update path, in table order.
 * Joins them with commas, putting the conjunction between the last two.
 */
#include "app/updated_bridges.h"

#include <vector>

#include "device/chip_family.h"

namespace qfw {

std::string UpdatedBridgeNames(std::string_view conjunction) {
  std::vector<std::string_view> names;
  for (const ChipFamilyRow& row : kChipFamilies) {
    if (row.update != UpdatePath::None) names.push_back(row.imageType);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " " + std::string(conjunction) + " " : std::string(", ");
    text += names[i];
  }
  return text;
}

}  // namespace qfw
