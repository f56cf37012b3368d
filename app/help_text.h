#pragma once
// The layout of the programs' help texts: one width for every line, the
// option names in a column and their descriptions wrapped beside them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_options.h"

namespace qfw {

inline constexpr std::size_t kHelpWidth = 80;

// text in lines of at most width characters (a longer word stands alone),
// the lines after the first indented by indent spaces; ends with a newline.
std::string WrappedText(std::string_view text, std::size_t indent = 0, std::size_t width = kHelpWidth);

// One line or more per row: the names, then the text wrapped in a column
// that clears the longest names.
std::string HelpRows(const std::vector<OptionHelp>& rows, std::size_t width = kHelpWidth);

}  // namespace qfw
