// The helper's log: nothing a program sends (a path, a detail) can make a
// line of its own in the system log or on standard error.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "helper/helper_log.h"

namespace qfw::helper {
namespace {

TEST(HelperLog, ControlCharactersAreWrittenAsEscapes) {
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {"/dev/sg1", "/dev/sg1"},
      {"/dev/sg1\nqfwupdate-helper: sent nothing", "/dev/sg1\\x0aqfwupdate-helper: sent nothing"},
      {"a\rb\tc\x1b[2J", "a\\x0db\\x09c\\x1b[2J"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"del\x7f", "del\\x7f"},
      {"back\\x0a", "back\\x5cx0a"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.text), c.logged);
}

TEST(HelperLog, EveryLineNamesTheCallerAndStaysOneLine) {
  std::ostringstream captured;
  std::streambuf* const saved = std::cerr.rdbuf(captured.rdbuf());
  {
    HelperLog log("uid 1000");
    log.Write("refused a request for /dev/sg1\nforged line");
  }
  std::cerr.rdbuf(saved);
  EXPECT_EQ(captured.str(), "qfwupdate-helper: refused a request for /dev/sg1\\x0aforged line (for uid 1000)\n");
}

}  // namespace
}  // namespace qfw::helper
