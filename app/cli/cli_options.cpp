/*
 * Parses the command line into CliOptions and builds the usage text, both from two tables.
 * kCommands gives each command its operand count, synopsis and summary. kOptions gives each option
 * the commands it goes with, a setter and its help for each command. ParseCliOptions matches
 * options anywhere among the arguments, hands the rest to ParseProgramOptions and takes the first
 * remaining word as the command. It then checks operands, allowed options and required
 * combinations, throwing std::invalid_argument with the message to show.
 */
#include "app/cli/cli_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <stdexcept>

#include "app/help_text.h"
#include "app/updated_bridges.h"

namespace qfw::cli {
namespace {

// This is the upper bound for --wait; ParseSeconds's message states it as 3600.
constexpr long kMaxReattachWaitSeconds = 3600;

struct CommandRow {
  Command command;
  std::string_view name;
  // The count must match exactly: a command with 0 refuses any operand, and restore needs exactly
  // one.
  std::size_t operands;  // how many operands it takes
  std::string_view operandName;
  std::string_view synopsis;  // after the program's name
  std::string_view summary;
};

constexpr std::array<CommandRow, 8> kCommands{{
    {Command::List, "list", 0, "", "list", "every candidate device and what the update would do with it"},
    {Command::Info, "info", 0, "", "info --device PATH", "the details of one device"},
    {Command::Update, "update", 0, "", "update [--device PATH | --all]",
     "update the first device that needs it, the device at PATH, or every one that needs it, one after another"},
    {Command::Verify, "verify", 0, "", "verify [--device PATH]",
     "compare the flash of PATH (or of every bridge) with what an update would write, without writing"},
    {Command::Backup, "backup", 0, "", "backup --device PATH -o FILE", "save the whole 64 KiB flash to FILE"},
    {Command::Restore, "restore", 1, "FILE", "restore --device PATH FILE",
     "save the flash, write FILE back to it (keeping the device's own configuration block), verify it and reset "
     "the bridge"},
    {Command::History, "history", 0, "", "history", "the updates and restores done on this machine"},
    {Command::Capture, "capture", 0, "", "capture --device PATH -o FILE",
     "read the bridge at PATH without changing it and save what it answers as a scenario file for --emulate"},
}};

using Setter = void (*)(CliOptions&, const std::string&);

// What an option does with some of the commands it goes with.
struct OptionUse {
  std::initializer_list<Command> commands;
  std::string_view text;
};

struct OptionRow {
  std::string_view name;
  std::string_view shortName;
  std::string_view valueName;  // empty: the option takes no value
  // Checked by CheckAllowed after parsing, so an option given before its command is still judged
  // against that command.
  std::initializer_list<Command> commands;  // where it may be given
  Setter set;
  // Its description for each command it goes with, every one of commands
  // in exactly one use.
  std::initializer_list<OptionUse> uses;
};

std::chrono::seconds ParseSeconds(const std::string& text) {
  // Examples: "30" gives 30 s. "30s" fails because parsing stops before the "s". "-1" parses but
  // is below 0. "4000" is above the limit.
  long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0 || value > kMaxReattachWaitSeconds) {
    throw std::invalid_argument("--wait needs a number of seconds from 0 to 3600, not " + text);
  }
  return std::chrono::seconds(value);
}

void SetReattachWait(CliOptions& options, const std::string& value) { options.reattachWait = ParseSeconds(value); }

constexpr auto kAllCommands = {Command::List,   Command::Info,    Command::Update,  Command::Verify,
                               Command::Backup, Command::Restore, Command::History, Command::Capture};
constexpr auto kDeviceCommands = {Command::Update, Command::Verify, Command::Backup,
                                  Command::Restore, Command::Info,   Command::Capture};
constexpr auto kWritingCommands = {Command::Update, Command::Restore};

// MatchOption takes the first row that matches, in this order.
const std::array<OptionRow, 12> kOptions{{
    {"--device", "-d", "PATH", kDeviceCommands, [](CliOptions& o, const std::string& v) { o.device = v; },
     {{{Command::Update}, "update the device at PATH (/dev/sgN) instead of the first that needs it"},
      {{Command::Verify}, "verify the device at PATH (/dev/sgN) only, instead of every bridge"},
      {{Command::Backup, Command::Restore, Command::Capture}, "the bridge to work on (/dev/sgN)"},
      {{Command::Info}, "the device to show (/dev/sgN)"}}},
    {"--all", "", "", {Command::Update}, [](CliOptions& o, const std::string&) { o.all = true; },
     {{{Command::Update}, "update every device that needs the update, one after another"}}},
    {"--output", "-o", "FILE", {Command::Backup, Command::Capture},
     [](CliOptions& o, const std::string& v) { o.output = v; },
     {{{Command::Backup}, "where to save the flash (a new file)"},
      {{Command::Capture}, "where to save the scenario (a new file)"}}},
    {"--backup", "", "FILE", kWritingCommands, [](CliOptions& o, const std::string& v) { o.backup = v; },
     {{kWritingCommands, "where to save the former flash before writing (default: the state folder)"}}},
    {"--image", "", "FILE", {Command::Update, Command::List, Command::Info, Command::Verify},
     [](CliOptions& o, const std::string& v) { o.image = v; },
     {{{Command::Update}, "install this firmware image instead of the built-in one (checked before anything is "
                          "sent)"},
      {{Command::List, Command::Info}, "show what an update would do with this firmware image"},
      {{Command::Verify}, "compare with what an update would write from this firmware image"}}},
    {"--yes", "-y", "", kWritingCommands, [](CliOptions& o, const std::string&) { o.yes = true; },
     {{kWritingCommands, "do not ask for confirmation (needed without a terminal, and with --json)"}}},
    {"--force", "", "", kWritingCommands, [](CliOptions& o, const std::string&) { o.force = true; },
     {{kWritingCommands, "write even when the disk behind the bridge is in use"}}},
    {"--wait", "", "SECONDS", kWritingCommands, SetReattachWait,
     {{kWritingCommands, "how long to wait for a QRS642 bridge to re-attach after its reset (default 30)"}}},
    {"--other-device", "", "", {Command::Restore}, [](CliOptions& o, const std::string&) { o.otherDevice = true; },
     {{{Command::Restore}, "write a backup whose record names another device"}}},
    {"--whole", "", "", {Command::Restore}, [](CliOptions& o, const std::string&) { o.whole = true; },
     {{{Command::Restore}, "write the file's configuration block too"}}},
    {"--json", "", "", kAllCommands, [](CliOptions& o, const std::string&) { o.json = true; },
     {{{Command::List, Command::Info, Command::Verify, Command::Backup, Command::History, Command::Capture},
       "print JSON lines for programs (see qfwupdate-cli(1))"},
      {kWritingCommands, "print JSON lines for programs (see qfwupdate-cli(1)); needs --yes"}}},
    {"--dump-flash", "", "FILE", kDeviceCommands, [](CliOptions& o, const std::string& v) { o.dumpFlash = v; },
     {{kDeviceCommands, "with --emulate: save the emulated device's flash after the command"}}},
}};

bool TakesValue(const OptionRow& row) { return !row.valueName.empty(); }

// The option that arg names; the value of "--name=value" and of "-dVALUE"
// goes to value.
const OptionRow* MatchOption(const std::string& arg, std::optional<std::string>& value) {
  for (const OptionRow& row : kOptions) {
    // An exact match comes first: a bare "-d" takes its value from the next argument.
    if (arg == row.name || (!row.shortName.empty() && arg == row.shortName)) return &row;
    if (!TakesValue(row)) continue;
    // "--device=/dev/sg1" gives "/dev/sg1". "--devices" does not match, because the character
    // after the name must be '='.
    if (arg.size() > row.name.size() && arg.starts_with(row.name) && arg[row.name.size()] == '=') {
      value = arg.substr(row.name.size() + 1);
      return &row;
    }
    // A short name can be glued to its value: "-d/dev/sg1" gives "/dev/sg1". Only options that
    // take a value get here, so "-yx" matches no row and is passed on to ParseProgramOptions.
    if (!row.shortName.empty() && arg.size() > row.shortName.size() && arg.starts_with(row.shortName)) {
      value = arg.substr(row.shortName.size());
      return &row;
    }
  }
  return nullptr;
}

const CommandRow* FindCommand(std::string_view word) {
  const auto it = std::ranges::find(kCommands, word, &CommandRow::name);
  return it == kCommands.end() ? nullptr : &*it;
}

const CommandRow& RowOf(Command command) { return *std::ranges::find(kCommands, command, &CommandRow::command); }

bool GoesWith(const OptionRow& row, Command command) {
  return std::ranges::find(row.commands, command) != row.commands.end();
}

// Every given option must list the command. Example: --whole with update throws "--whole does not
// go with update".
void CheckAllowed(const std::vector<const OptionRow*>& given, Command command) {
  for (const OptionRow* row : given) {
    if (!GoesWith(*row, command)) {
      throw std::invalid_argument(std::string(row->name) + " does not go with " + std::string(CommandName(command)));
    }
  }
}

void CheckRequired(const CliOptions& options) {
  const std::string name(CommandName(options.command));
  // update and verify may run without --device, because they choose their devices themselves.
  const bool needsDevice = options.command == Command::Backup || options.command == Command::Restore ||
                           options.command == Command::Info || options.command == Command::Capture;
  if (needsDevice && !options.device) throw std::invalid_argument(name + " needs --device PATH");
  const bool needsOutput = options.command == Command::Backup || options.command == Command::Capture;
  if (needsOutput && !options.output) throw std::invalid_argument(name + " needs -o FILE");
  // CheckAllowed has already run, and --all goes only with update, so the --all checks concern
  // update alone.
  if (options.all && options.device) throw std::invalid_argument("update takes --device PATH or --all, not both");
  if (options.all && options.dumpFlash) throw std::invalid_argument("--dump-flash does not go with --all");
  // One name for the former flash of several bridges: the second would be refused after its flash was read.
  if (options.all && options.backup) {
    throw std::invalid_argument(
        "--backup FILE does not go with --all (one file cannot hold several bridges' flash); without it each "
        "bridge's former flash is saved in the state folder under a name of its own");
  }
  // A question would spoil the JSON on standard output.
  const bool writes = options.command == Command::Update || options.command == Command::Restore;
  if (writes && options.json && !options.yes) {
    throw std::invalid_argument(name + " --json needs --yes (no question can be asked on a JSON output); nothing was "
                                "written");
  }
}

std::string OptionNames(const OptionRow& row) {
  std::string names(row.name);
  // Examples: "--device, -d PATH", or just "--all" for a flag.
  if (!row.shortName.empty()) names += ", " + std::string(row.shortName);
  if (TakesValue(row)) names += " " + std::string(row.valueName);
  return names;
}

// "update, restore: " before a use's text in the help of every command.
std::string UseText(const OptionUse& use, Command command) {
  // In one command's help the text stands alone. For the help of all commands it is prefixed with
  // the commands it applies to, e.g. "update, restore: where to save ...".
  if (command != Command::None) return std::string(use.text);
  std::string names;
  for (const Command c : use.commands) names += (names.empty() ? "" : ", ") + std::string(CommandName(c));
  return names + ": " + std::string(use.text);
}

// The option's description for command (Command::None: for all of them).
std::string OptionText(const OptionRow& row, Command command) {
  std::string text;
  for (const OptionUse& use : row.uses) {
    // For one command, only the uses that name it are kept. For None, every use is kept. The kept
    // uses are joined with "; ".
    if (command != Command::None && std::ranges::find(use.commands, command) == use.commands.end()) continue;
    text += (text.empty() ? "" : "; ") + UseText(use, command);
  }
  return text;
}

std::string OptionsHelp(Command command) {
  std::vector<OptionHelp> rows;
  for (const OptionRow& row : kOptions) {
    if (command == Command::None || GoesWith(row, command)) rows.push_back({OptionNames(row), OptionText(row, command)});
  }
  // history only reads the machine's own files: nothing is sent to a device.
  for (const OptionHelp& row : CommonOptionRows()) {
    // Common rows that send requests are left out of history's help.
    if (command != Command::History || !row.requests) rows.push_back(row);
  }
  return "Options:\n" + HelpRows(rows);
}

constexpr std::string_view kExitHelp =
    "\nExit status: 0 success, 1 failure or refusal, 2 nothing to do, 3 no such device.\nSee qfwupdate-cli(1).\n";

}  // namespace

// Gives an empty view for a command not in the table, such as Command::None.
std::string_view CommandName(Command command) {
  const auto it = std::ranges::find(kCommands, command, &CommandRow::command);
  return it == kCommands.end() ? std::string_view{} : it->name;
}

// Needs no parse, so it also works on arguments that ParseCliOptions refuses. Only the exact word
// counts: "--json=x" does not.
bool AsksForJson(const std::vector<std::string>& args) { return std::ranges::find(args, "--json") != args.end(); }

CliOptions ParseCliOptions(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> rest;
  std::vector<const OptionRow*> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::optional<std::string> value;
    const OptionRow* row = MatchOption(args[i], value);
    if (row == nullptr) {
      rest.push_back(args[i]);
      continue;
    }
    // A value that is not glued on comes from the next argument, which must exist and be
    // non-empty. That argument is consumed, so it is never taken as a command word.
    if (TakesValue(*row) && !value) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        throw std::invalid_argument(std::string(row->name) + " needs a value");
      }
      value = args[++i];
    }
    // A glued empty value such as "--device=" is refused here too.
    if (TakesValue(*row) && value->empty()) throw std::invalid_argument(std::string(row->name) + " needs a value");
    // Flags receive "", which their setters ignore. A repeated option is set again, so the last
    // one given wins.
    row->set(options, value.value_or(""));
    given.push_back(row);
  }
  // Everything not matched, including the command word and its operands, goes to the common
  // parser, which leaves the remaining words in arguments.
  options.common = ParseProgramOptions(rest);
  auto& words = options.common.arguments;
  // With --help or --version the first word is looked up only to choose which help to show. An
  // unknown word, operands and option checks are not tested.
  if (options.common.help || options.common.version) {
    if (!words.empty()) {
      if (const CommandRow* command = FindCommand(words.front())) options.command = command->command;
    }
    return options;
  }

  if (words.empty()) throw std::invalid_argument("no command given");
  const CommandRow* command = FindCommand(words.front());
  if (command == nullptr) throw std::invalid_argument("unknown command " + words.front());
  options.command = command->command;
  // Example: "restore FILE" gives the operands {"FILE"}.
  options.operands.assign(words.begin() + 1, words.end());
  if (options.operands.size() != command->operands) {
    const std::string wants =
        command->operands == 0 ? " takes no operand" : " needs " + std::string(command->operandName);
    throw std::invalid_argument(std::string(command->name) + wants);
  }
  // The checks run in order: operand count, then allowed options, then requirements. An option
  // that does not go with the command is therefore reported before a missing --device.
  CheckAllowed(given, options.command);
  CheckRequired(options);
  return options;
}

std::string CliUsage(Command command) {
  if (command != Command::None) {
    const CommandRow& row = RowOf(command);
    std::string summary(row.summary);
    // Capitalises the summary to make it a sentence: "the details of one device" becomes "The
    // details of one device.".
    summary.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(summary.front())));
    return "Usage: qfwupdate-cli " + std::string(row.synopsis) + " [OPTIONS]\n" + WrappedText(summary + ".") +
           "\n" + OptionsHelp(command) + std::string(kExitHelp);
  }
  std::vector<OptionHelp> commands;
  for (const CommandRow& row : kCommands) commands.push_back({std::string(row.synopsis), std::string(row.summary)});
  // The general usage lists the table of commands, then every option with its per-command uses.
  return "Usage: qfwupdate-cli COMMAND [OPTIONS]\n" +
         WrappedText("Updates the firmware of Quorell USB-to-SATA bridges (" + UpdatedBridgeNames("and") +
                     ") from a terminal.") +
         "\n"
         "Commands:\n" +
         HelpRows(commands) +
         "\n"
         "qfwupdate-cli COMMAND --help shows the options of one command.\n"
         "\n" +
         OptionsHelp(Command::None) + std::string(kExitHelp);
}

}  // namespace qfw::cli
