#pragma once
// The bridges this program updates, named from the family table, for the
// texts that tell the user which bridges those are.

#include <string>
#include <string_view>

namespace qfw {

// "QRS641 and QRS642" (conjunction "and"), "QRS641 or QRS642" ("or").
std::string UpdatedBridgeNames(std::string_view conjunction);

}  // namespace qfw
