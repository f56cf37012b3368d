// The command line: what each command accepts, and the lines it refuses.

#include "app/cli/cli_options.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace qfw::cli {
namespace {

TEST(CliOptionsTest, ReadsCommandOptionsAndCommonOptions) {
  const CliOptions o =
      ParseCliOptions({"update", "--device", "/dev/sg2", "--yes", "--image=fw.bin", "--backup", "old.bin", "--wait",
                       "5", "--emulate", "s.json", "--trace", "t.txt", "-v", "--force"});
  EXPECT_EQ(o.command, Command::Update);
  EXPECT_EQ(o.device, "/dev/sg2");
  EXPECT_EQ(o.image, "fw.bin");
  EXPECT_EQ(o.backup, "old.bin");
  EXPECT_EQ(o.reattachWait, std::chrono::seconds(5));
  EXPECT_TRUE(o.yes && o.force && o.common.verbose);
  EXPECT_EQ(o.common.emulate, "s.json");
  EXPECT_EQ(o.common.trace, "t.txt");
}

TEST(CliOptionsTest, CommandsTakeTheirOperandsAndShortOptions) {
  const CliOptions restore = ParseCliOptions({"-d", "/dev/sg1", "restore", "saved.bin", "-y"});
  EXPECT_EQ(restore.command, Command::Restore);
  EXPECT_EQ(restore.operands, std::vector<std::string>{"saved.bin"});
  const CliOptions backup = ParseCliOptions({"backup", "-d", "/dev/sg1", "-o", "out.bin"});
  EXPECT_EQ(backup.output, "out.bin");
  EXPECT_EQ(ParseCliOptions({"update"}).reattachWait, kDefaultReattachWait);
  EXPECT_TRUE(ParseCliOptions({"list", "--json"}).json);
}

TEST(CliOptionsTest, HelpAndVersionNeedNoCommand) {
  EXPECT_TRUE(ParseCliOptions({"--help"}).common.help);
  EXPECT_TRUE(ParseCliOptions({"--version"}).common.version);
}

// Every option with a value takes it in the next word, after "=", and a
// short one glued on: -d/dev/sg1.
TEST(CliOptionsTest, ValuesInEveryForm) {
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"backup", "--device", "/dev/sg1", "--output", "o.bin"},
        std::vector<std::string>{"backup", "--device=/dev/sg1", "--output=o.bin"},
        std::vector<std::string>{"backup", "-d/dev/sg1", "-oo.bin"},
        std::vector<std::string>{"backup", "-d", "/dev/sg1", "-o", "o.bin"}}) {
    const CliOptions o = ParseCliOptions(line);
    EXPECT_EQ(o.device, "/dev/sg1") << testing::PrintToString(line);
    EXPECT_EQ(o.output, "o.bin") << testing::PrintToString(line);
  }
  EXPECT_EQ(ParseCliOptions({"update", "--wait=7"}).reattachWait, std::chrono::seconds(7));
}

TEST(CliOptionsTest, NewCommandsAndJsonEverywhere) {
  EXPECT_EQ(ParseCliOptions({"verify"}).command, Command::Verify);
  EXPECT_EQ(ParseCliOptions({"verify", "-d", "/dev/sg1", "--image", "x.bin"}).image, "x.bin");
  EXPECT_EQ(ParseCliOptions({"history"}).command, Command::History);
  EXPECT_TRUE(ParseCliOptions({"update", "--all", "--yes"}).all);
  for (const char* command : {"list", "verify", "history"}) EXPECT_TRUE(ParseCliOptions({command, "--json"}).json);
  EXPECT_TRUE(ParseCliOptions({"update", "--json", "--yes"}).json);
  EXPECT_TRUE(ParseCliOptions({"backup", "-d", "/dev/sg1", "-o", "f", "--json"}).json);
  EXPECT_TRUE(AsksForJson({"flash", "--json"}));  // even on a line that is refused
}

// "update --help" is the help of update: its own options, not backup's.
TEST(CliOptionsTest, EachCommandHasItsOwnHelp) {
  const CliOptions help = ParseCliOptions({"update", "--help"});
  EXPECT_TRUE(help.common.help);
  EXPECT_EQ(help.command, Command::Update);
  const std::string text = CliUsage(Command::Update);
  EXPECT_TRUE(text.starts_with("Usage: qfwupdate-cli update [--device PATH | --all] [OPTIONS]\n")) << text;
  EXPECT_NE(text.find("  --all "), std::string::npos);
  EXPECT_EQ(text.find("--output"), std::string::npos);
  EXPECT_EQ(text.find("--whole"), std::string::npos);
}

// A command's help shows the options that go with it, each described for
// that command alone: no "update:" in the help of list, no option of
// requests to devices in the help of history, which sends none.
TEST(CliOptionsTest, EachCommandsHelpDescribesItsOptionsForItself) {
  const std::vector<std::pair<Command, std::string>> commands{
      {Command::List, "list"},     {Command::Info, "info"},       {Command::Update, "update"},
      {Command::Verify, "verify"}, {Command::Backup, "backup"},   {Command::Restore, "restore"},
      {Command::History, "history"}, {Command::Capture, "capture"}};
  for (const auto& [command, name] : commands) {
    const std::string text = CliUsage(command);
    for (const auto& [other, otherName] : commands) {
      EXPECT_EQ(text.find(otherName + ": "), std::string::npos) << name << " help speaks of " << otherName << "\n"
                                                                << text;
      for (const auto& [third, thirdName] : commands) {
        EXPECT_EQ(text.find(otherName + ", " + thirdName), std::string::npos) << name << "\n" << text;
      }
    }
  }
  const std::string list = CliUsage(Command::List);
  EXPECT_NE(list.find("show what an update would do with this firmware image"), std::string::npos) << list;
  EXPECT_EQ(list.find("--yes"), std::string::npos) << list;
  const std::string history = CliUsage(Command::History);
  for (const char* option : {"--trace", "--helper", "--record", "--replay", "--keep-serials", "--device", "--image"}) {
    EXPECT_EQ(history.find(option), std::string::npos) << option << " in\n" << history;
  }
  EXPECT_NE(history.find("--json"), std::string::npos);
  // The help of all commands names each command's use of an option.
  EXPECT_NE(CliUsage(Command::None).find("info: show what an update would do"), std::string::npos);
}

// The descriptions of one table start in one column, and no line runs past
// the one help width; the programs name the bridges they update.
TEST(CliOptionsTest, HelpColumnsAreAligned) {
  EXPECT_NE(CliUsage(Command::None).find("(QRS641 and QRS642)"), std::string::npos) << CliUsage(Command::None);
  for (const Command command : {Command::None, Command::Update, Command::Restore, Command::Verify, Command::History}) {
    const std::string text = CliUsage(command);
    std::istringstream lines(text);
    std::set<std::size_t> columns;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;
      if (!line.starts_with("  ") || line.starts_with("   ")) continue;  // not a row's first line
      const std::size_t gap = line.find("  ", 2);
      ASSERT_NE(gap, std::string::npos) << line;
      if (line.starts_with("  --") || line.starts_with("  -")) columns.insert(line.find_first_not_of(' ', gap));
    }
    EXPECT_EQ(columns.size(), 1u) << text;
  }
}

TEST(CliOptionsTest, RefusesBadLines) {
  const std::vector<std::vector<std::string>> lines{
      {},                                   // no command
      {"flash"},                            // unknown command
      {"list", "extra"},                    // an operand list does not take
      {"restore", "--device", "/dev/sg1"},  // restore without its file
      {"info"},                             // info without --device
      {"backup", "--device", "/dev/sg1"},   // backup without -o
      {"list", "--yes"},                    // an option of another command
      {"update", "--json"},                 // a question cannot be asked on JSON: --yes is needed
      {"restore", "-d", "/dev/sg1", "f", "--json"},
      {"update", "--all", "--device", "/dev/sg1"},  // every bridge or one
      {"update", "--all", "--backup", "f"},         // one file for several bridges' flash
      {"update", "--device="},                      // an empty value
      {"history", "--device", "/dev/sg1"},
      {"backup", "--device", "/dev/sg1", "-o", "f", "--image", "x"},  // backup writes no image
      {"update", "--wait", "soon"},  // not a number
      {"update", "--wait", "-1"},
      {"update", "--device"},  // value missing
      {"update", "--bogus"},   // unknown option
  };
  for (const auto& line : lines) {
    EXPECT_THROW(ParseCliOptions(line), std::invalid_argument) << testing::PrintToString(line);
  }
}

}  // namespace
}  // namespace qfw::cli
