// The parallel ROM of a scenario device: its type, the A1-chip flag and the
// initial contents.

#include "device/rom_sequences.h"
#include "emulator/parallel_rom.h"
#include "emulator/scenario_reader.h"

namespace qfw::emu::scenario {
namespace {

std::string TypeChoices() {
  std::string choices = "expected 0, 1, 2 or a type name (";
  for (std::size_t i = 0; i < kRomTypes.size(); ++i) {
    choices += (i == 0 ? "\"" : ", \"") + std::string(kRomTypes[i].name) + "\"";
  }
  return choices + ")";
}

// A number as the developer panel counts the types, or the type's name.
int ReadRomType(const Json& value, const Where& where) {
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    for (std::size_t i = 0; i < kRomTypes.size(); ++i) {
      if (kRomTypes[i].name == name) {
        return static_cast<int>(i);
      }
    }
  } else if (value.is_number_unsigned() && value.get<std::uint64_t>() < kRomTypes.size()) {
    return static_cast<int>(value.get<std::uint64_t>());
  }
  where.Fail(TypeChoices() + ", not " + value.dump());
}

// A ROM as it is read: its configuration, and where its files are.
struct RomReading {
  RomConfig& config;
  const ScenarioOptions& options;
};

constexpr std::array<Member<RomReading>, 3> kRomMembers{{
    {"type", [](const Json& v, RomReading& r, const Where& w) { r.config.type = ReadRomType(v, w); }},
    {"a1Chip", [](const Json& v, RomReading& r, const Where& w) { r.config.a1Chip = ReadBool(v, w); }},
    {"contents",
     [](const Json& v, RomReading& r, const Where& w) { r.config.contents = ReadContents(v, kRomSize, w, r.options); }},
}};

}  // namespace

void ReadRom(const Json& value, std::optional<RomConfig>& config, const Where& where,
             const ScenarioOptions& options) {
  if (value.is_null() || (value.is_string() && value == "absent")) {
    config.reset();
    return;
  }
  if (!config) {
    config.emplace();
  }
  RomReading reading{*config, options};
  ReadMembers(value, kRomMembers, reading, where);
}

}  // namespace qfw::emu::scenario
