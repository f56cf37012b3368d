#pragma once
// The kernel's table of swap areas in use (/proc/swaps): a heading, then
// one line per area, "Filename Type Size Used Priority".

#include <string>
#include <string_view>
#include <vector>

namespace qfw {

// The file names of the areas (a partition's node, such as /dev/sdb2, or a
// swap file), the kernel's octal escapes decoded.
std::vector<std::string> ParseSwapTable(std::string_view text);

}  // namespace qfw
