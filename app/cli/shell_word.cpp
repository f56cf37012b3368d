/*
 * Returns a word unchanged when it is non-empty and each character is one a shell leaves alone.
 * Otherwise it wraps the word in single quotes and writes each quote inside as '\''. An empty word
 * becomes ''.
 */
#include "app/cli/shell_word.h"

#include <algorithm>
#include <cctype>

namespace qfw::cli {
namespace {

bool Plain(unsigned char c) { return std::isalnum(c) != 0 || std::string_view("_./:=@%+,-").find(static_cast<char>(c)) != std::string_view::npos; }

}  // namespace

std::string ShellWord(std::string_view word) {
  if (!word.empty() && std::ranges::all_of(word, [](char c) { return Plain(static_cast<unsigned char>(c)); })) {
    return std::string(word);
  }
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace qfw::cli
