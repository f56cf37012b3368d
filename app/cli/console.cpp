/*
 * Terminal helpers: whether TERM allows in-place redraws, and yes/no questions that default to no.
 */
#include "app/cli/console.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace qfw::cli {

bool CanRedrawLines(const char* term) {
  const std::string_view name = term != nullptr ? term : "";
  return !name.empty() && name != "dumb";
}

bool Confirm(Console& console, std::string_view question) {
  console.out << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(console.in, answer)) {
    // Ends the prompt's line when input has run out.
    console.out << '\n';
    return false;
  }
  std::ranges::transform(answer, answer.begin(), [](unsigned char c) { return std::tolower(c); });
  // Trims blanks, and a trailing carriage return, so "  Yes\r" becomes "yes"; an all-blank answer
  // becomes empty.
  const auto first = answer.find_first_not_of(" \t");
  const auto last = answer.find_last_not_of(" \t\r");
  answer = first == std::string::npos ? std::string{} : answer.substr(first, last - first + 1);
  return answer == "y" || answer == "yes";
}

}  // namespace qfw::cli
