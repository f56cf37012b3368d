// The faults of a scenario device.

#include <signal.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "device/cdb.h"
#include "emulator/scenario_reader.h"

namespace qfw::emu::scenario {
namespace {

// Upper bound for every count, which also keeps the cast to int in range.
constexpr std::uint32_t kMaxCount = 1000000;

// An absent member gives fallback; a present one must be between min and kMaxCount.
int ReadCount(const Json& fault, std::string_view name, int fallback, std::uint32_t min, const Where& where) {
  if (!fault.contains(name)) {
    return fallback;
  }
  const std::uint32_t value = ReadNumber(fault[std::string(name)], where / name, kMaxCount);
  if (value < min) {
    (where / name).Fail("must be at least " + std::to_string(min));
  }
  return static_cast<int>(value);
}

// Each failCommand fault adds one entry, and nth and count default to 1. For example, {"prefix":
// "28", "nth": 3} gives nth 3 and count 1.
void ReadFailCommand(const Json& fault, FaultConfig& config, const Where& where) {
  CheckFields(fault, {"kind", "prefix", "nth", "count"}, where);
  if (!fault.contains("prefix")) {
    (where / "prefix").Fail("missing");
  }
  // The prefix is checked to be between 1 and kCdbLength bytes.
  CommandFailure failure{.prefix = ReadHex(fault["prefix"], where / "prefix")};
  if (failure.prefix.empty() || failure.prefix.size() > kCdbLength) {
    (where / "prefix").Fail("wrong size: a prefix has 1 to 12 bytes");
  }
  failure.nth = ReadCount(fault, "nth", 1, 1, where);
  failure.count = ReadCount(fault, "count", 1, 1, where);
  config.failures.push_back(std::move(failure));
}

// Both members are required; the address may be any 32-bit value and the mask is limited to a
// byte. Each fault adds one flip.
void ReadFlipByte(const Json& fault, FaultConfig& config, const Where& where) {
  CheckFields(fault, {"kind", "address", "mask"}, where);
  if (!fault.contains("address") || !fault.contains("mask")) {
    where.Fail("a flipByte fault needs address and mask");
  }
  config.flips.push_back({.address = ReadNumber(fault["address"], where / "address"),
                          .mask = static_cast<std::uint8_t>(ReadNumber(fault["mask"], where / "mask", 0xFF))});
}

// afterCommands is required and may be 0, because min is 0; the fallback is never used once
// presence has been checked.
void ReadVanish(const Json& fault, FaultConfig& config, const Where& where) {
  CheckFields(fault, {"kind", "afterCommands", "prefix"}, where);
  if (!fault.contains("afterCommands")) {
    (where / "afterCommands").Fail("missing");
  }
  config.vanishAfter = ReadCount(fault, "afterCommands", 0, 0, where);
  if (fault.contains("prefix")) {
    config.vanishCounting = ReadHex(fault["prefix"], where / "prefix");
    if (config.vanishCounting.empty() || config.vanishCounting.size() > kCdbLength) {
      (where / "prefix").Fail("wrong size: a prefix has 1 to 12 bytes");
    }
  }
}

struct SignalName {
  std::string_view name;
  int number;
};
// Maps the accepted names to the POSIX signal numbers from signal.h.
constexpr std::array<SignalName, 5> kSignalNames{
    {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}, {"PIPE", SIGPIPE}}};

// Both members are required, and afterCommands must be at least 1. A later signal fault replaces
// an earlier one because config.signal holds only one.
void ReadSignal(const Json& fault, FaultConfig& config, const Where& where) {
  CheckFields(fault, {"kind", "afterCommands", "signal"}, where);
  if (!fault.contains("afterCommands") || !fault.contains("signal")) {
    where.Fail("a signal fault needs afterCommands and signal");
  }
  const std::string name = ReadString(fault["signal"], where / "signal");
  const auto known = std::ranges::find(kSignalNames, name, &SignalName::name);
  if (known == kSignalNames.end()) {
    (where / "signal").Fail("unknown signal \"" + name + "\" (known: INT, TERM, HUP, QUIT, PIPE)");
  }
  config.signal = SignalFault{.afterCommands = ReadCount(fault, "afterCommands", 1, 1, where), .signal = known->number};
}

// Non-objects fail in ExpectObject. The three flag kinds accept no member besides "kind".
void ReadFault(const Json& fault, FaultConfig& config, const Where& where) {
  ExpectObject(fault, where);
  if (!fault.contains("kind")) {
    (where / "kind").Fail("missing");
  }
  const std::string kind = ReadString(fault["kind"], where / "kind");
  if (kind == "failCommand") {
    ReadFailCommand(fault, config, where);
  } else if (kind == "flipByte") {
    ReadFlipByte(fault, config, where);
  } else if (kind == "vanish") {
    ReadVanish(fault, config, where);
  } else if (kind == "stayBusy") {
    CheckFields(fault, {"kind"}, where);
    config.stayBusy = true;
  } else if (kind == "romStayBusy") {
    CheckFields(fault, {"kind"}, where);
    config.romStayBusy = true;
  } else if (kind == "heldOpen") {
    CheckFields(fault, {"kind"}, where);
    config.heldOpen = true;
  } else if (kind == "signal") {
    ReadSignal(fault, config, where);
  } else {
    (where / "kind").Fail("unknown fault kind \"" + kind +
                          "\" (known: failCommand, flipByte, stayBusy, romStayBusy, vanish, heldOpen, signal)");
  }
}

}  // namespace

// Each element gets an indexed position for its messages. The config is not cleared first, so
// faults add to what it already holds.
void ReadFaults(const Json& faults, FaultConfig& config, const Where& where) {
  if (!faults.is_array()) {
    where.Fail("expected an array of faults");
  }
  for (std::size_t i = 0; i < faults.size(); ++i) {
    ReadFault(faults[i], config, where[i]);
  }
}

}  // namespace qfw::emu::scenario
