// The words of a recovery hint, as a shell would read them back.

#include "app/cli/shell_word.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qfw::cli {
namespace {

TEST(ShellWordTest, OnlyWordsAShellWouldSplitOrExpandAreQuoted) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/dev/sg1", "/dev/sg1"},
      {"/home/me/QRS642-usb-1-2.bin", "/home/me/QRS642-usb-1-2.bin"},
      {"my backups.bin", "'my backups.bin'"},
      {"it's.bin", "'it'\\''s.bin'"},
      {"$HOME/*.bin", "'$HOME/*.bin'"},
      {"a\nb", "'a\nb'"},
      {"", "''"},
  };
  for (const auto& [word, quoted] : cases) EXPECT_EQ(ShellWord(word), quoted) << word;
}

}  // namespace
}  // namespace qfw::cli
