// The program's own options and its check for a display.

#include "app/window/entry_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "app/window/display_check.h"

namespace qfw {
namespace {

// Values are accepted either as the next argument or after '=', and the common options are parsed
// alongside the program's own.
TEST(EntryOptionsTest, ListAndDemoBesideTheCommonOptions) {
  const EntryOptions list = ParseEntryOptions({"--emulate", "s.json", "--list", "-v"});
  EXPECT_TRUE(list.list);
  EXPECT_EQ(list.common.emulate, "s.json");
  EXPECT_TRUE(list.common.verbose);
  EXPECT_FALSE(list.demoDir);

  EXPECT_EQ(ParseEntryOptions({"--demo", "out", "--emulate", "s.json"}).demoDir, "out");
  EXPECT_EQ(ParseEntryOptions({"--image", "fw.bin"}).image, "fw.bin");
  EXPECT_EQ(ParseEntryOptions({"--list", "--image=fw.bin"}).image, "fw.bin");
  // An option that is not given is an empty optional, not an empty string.
  EXPECT_FALSE(ParseEntryOptions({"--list"}).image);
  EXPECT_EQ(ParseEntryOptions({"--emulate=s.json", "--demo=out"}).demoDir, "out");
  EXPECT_FALSE(ParseEntryOptions({}).list);
}

// One width for every line, its own options and the common ones alike, and
// the bridges it updates named from the family table.
TEST(EntryOptionsTest, HelpWrapsAtOneWidthAndNamesTheBridges) {
  // The longest line must fit 80 columns yet exceed 70, which fails if any block of the help is
  // wrapped at a narrower width.
  const std::string help = EntryUsage();
  std::istringstream lines(help);
  std::size_t longest = 0;
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  EXPECT_LE(longest, 80u) << help;
  EXPECT_GT(longest, 70u) << "wrapped at the one width, not short of it:\n" << help;
  EXPECT_NE(help.find("QRS641 or QRS642"), std::string::npos) << help;
  for (const char* option : {"--image FILE", "--list", "--demo DIR", "--emulate SCENARIO.json", "--helper MODE"}) {
    // The two leading spaces and the trailing space require each option to appear as an entry in
    // the option list, not merely inside some sentence.
    EXPECT_NE(help.find("  " + std::string(option) + " "), std::string::npos) << option;
  }
}

TEST(EntryOptionsTest, BadLines) {
  // The cases cover a missing value, an empty value after '=', --list together with --demo, --demo
  // without --emulate, an unknown option and a stray positional argument.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--demo"},
           {"--demo=", "--emulate", "s.json"},
           {"--list", "--demo", "d", "--emulate", "s.json"},
           {"--demo", "d"},  // answers YES by itself: never on real devices
           {"--image"},
           {"--image="},
           {"--bogus"},
           {"stray"}}) {
    // args.front() labels which case failed to throw.
    EXPECT_THROW(ParseEntryOptions(args), std::invalid_argument) << args.front();
  }
}

// Each case passes its own environment through a lookup function instead of the real one. Empty
// values count as unset, and any one of the three variables is enough.
TEST(DisplayCheckTest, AnyOfTheDisplayVariablesWillDo) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    bool missing;
  };
  const Case cases[] = {
      {{}, true},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
      {{{"DISPLAY", ":0"}}, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
  };
  for (const auto& c : cases) {
    // The lambda mirrors getenv: nullptr for an unset name, else a pointer into c.env that stays
    // valid for the call.
    const auto message = MissingDisplayMessage([&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(message.has_value(), c.missing);
    if (message) {
      EXPECT_NE(message->find("no display is available"), std::string::npos);
      EXPECT_NE(message->find("xvfb-run"), std::string::npos) << "says how to run it";
    }
  }
}

}  // namespace
}  // namespace qfw
