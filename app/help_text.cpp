/*
 * Lays help text out in a fixed width: WrappedText fills lines word by word, and HelpRows pads
 * each option's names to one shared column and lets WrappedText fill the rest of the line.
 */
#include "app/help_text.h"

#include <algorithm>

namespace qfw {

std::string WrappedText(std::string_view text, std::size_t indent, std::size_t width) {
  std::string result;
  std::size_t column = indent;
  while (!text.empty()) {
    // Words are split at single spaces; two spaces in a row give an empty word, which is still
    // joined with a space.
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    // A line breaks only when it already holds a word; with indent 10 and width 80, a column of 75
    // plus a 5-letter word needs 81 and breaks, while a line's first word is written however long.
    if (column > indent && column + 1 + word.size() > width) {
      result += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      result += ' ';
      ++column;
    }
    result += word;
    column += word.size();
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return result + "\n";
}

std::string HelpRows(const std::vector<OptionHelp>& rows, std::size_t width) {
  constexpr std::size_t kIndent = 2;
  constexpr std::size_t kGap = 2;
  std::size_t column = 0;
  // The column clears the longest names by two spaces after a two-space indent; names of 20
  // characters put every text at column 24.
  for (const OptionHelp& row : rows) column = std::max(column, kIndent + row.names.size() + kGap);
  std::string help;
  for (const OptionHelp& row : rows) {
    std::string left = std::string(kIndent, ' ') + row.names;
    left.resize(column, ' ');
    help += left + WrappedText(row.text, column, width);
  }
  return help;
}

}  // namespace qfw
