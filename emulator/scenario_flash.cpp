// The flash chip of a scenario device: size, kinds, erase units, id answers
// and the initial contents.

#include "emulator/amic_flash.h"
#include "emulator/flash_geometry.h"
#include "emulator/hex_text.h"
#include "emulator/scenario_reader.h"
#include "emulator/serial_flash.h"

#include <optional>
#include <string>

namespace qfw::emu::scenario {
namespace {

constexpr std::uint32_t kMaxGeometryKind = kMaxFlashKind;

std::uint8_t ReadOpcode(const std::string& key, const Where& where) {
  const auto opcode = ParseHexNumber(key);
  if (!opcode || *opcode > 0xFF) {
    where.Fail("bad opcode \"" + key + "\"");
  }
  return static_cast<std::uint8_t>(*opcode);
}

// An empty answer removes the preset's answer for that opcode.
void ReadAnswers(const Json& value, FlashConfig& config, const Where& where) {
  for (const auto& [key, text] : ExpectObject(value, where).items()) {
    const std::uint8_t opcode = ReadOpcode(key, where);
    auto bytes = ReadHex(text, where / key);
    if (bytes.empty()) {
      config.answers.erase(opcode);
    } else {
      config.answers[opcode] = std::move(bytes);
    }
  }
}

void ReadId3Answers(const Json& value, FlashConfig& config, const Where& where) {
  for (const auto& [key, text] : ExpectObject(value, where).items()) {
    const auto bytes = ReadHex(text, where / key, 3);
    config.id3Answers[ReadOpcode(key, where)] = {bytes[0], bytes[1], bytes[2]};
  }
}

std::vector<std::uint32_t> ReadSectorEraseUnits(const Json& value, const Where& where) {
  if (!value.is_array()) {
    where.Fail("expected an array of unit sizes");
  }
  std::vector<std::uint32_t> units;
  for (std::size_t i = 0; i < value.size(); ++i) {
    units.push_back(ReadNumber(value[i], where[i]));
  }
  EraseGeometry alone;  // the map checked on its own, for a message that names it
  alone.sectorEraseUnits = units;
  if (!IsValidGeometry(alone)) {
    where.Fail("each unit must be a power of two of at least 256 bytes that starts at a multiple of its size");
  }
  return units;
}

void ReadAmicModel(const Json& value, FlashConfig& config, const Where& where) {
  const auto model = static_cast<int>(ReadNumber(value, where, 0xFF));
  if (!IsAmicModel(model)) {
    where.Fail("expected 1, 3, 4 or 5, not " + std::to_string(model));
  }
  UseAmicFlash(config, model);
}

// Where a "keptIn" name leads, or why it may not be used: a name relative
// to the scenario's folder that stays inside it and passes through no
// link, so a scenario (which anyone may write) never makes the program
// write a file elsewhere, whoever runs it.
std::optional<std::string> KeptInRefusal(const std::filesystem::path& name, const std::filesystem::path& folder) {
  if (name.is_absolute()) return "must be a name in the scenario's folder, not an absolute path";
  std::filesystem::path reached = folder;
  for (const auto& part : name) {
    if (part == "..") return "must stay in the scenario's folder (no \"..\")";
    if (part == "." || part.empty()) continue;
    reached /= part;
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(reached, error))) {
      return "must not pass through a link (" + reached.string() + ")";
    }
  }
  return std::nullopt;
}

// The file the flash is kept in; once a run has left it there, the flash
// starts from it.
void ReadKeptIn(const Json& value, FlashConfig& config, const Where& where, const ScenarioOptions& options) {
  const std::filesystem::path name = ReadString(value, where);
  if (name.empty() || !name.has_filename()) where.Fail("must name a file");
  if (const auto refusal = KeptInRefusal(name, options.baseDirectory)) where.Fail(*refusal);
  config.keptIn = options.baseDirectory / name;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(config.keptIn, error))) {
    // Joined to the scenario's folder there, once.
    config.contents = ReadContents(Json{{"file", name.string()}}, config.size, where, options);
  }
}

// A flash as it is read: its configuration, and where its files are.
struct FlashReading {
  FlashConfig& config;
  const ScenarioOptions& options;
};

void ReadSize(const Json& value, FlashReading& flash, const Where& where) {
  FlashConfig& config = flash.config;
  config.size = ReadNumber(value, where);
  if (!IsValidFlashSize(config.size)) {
    where.Fail("wrong size: must be a power of two from 4096 to 16777216");
  }
  // The preset's contents fit the new size: cut, or padded with erased bytes.
  if (config.contents.size() > config.size) {
    config.contents.resize(config.size);
  }
}

// Every member of a flash, in the order they are read: the AMIC part
// first, so that the members after it can still change it.
constexpr std::array<Member<FlashReading>, 11> kFlashMembers{{
    {"amicModel", [](const Json& v, FlashReading& f, const Where& w) { ReadAmicModel(v, f.config, w); }},
    {"size", ReadSize},
    {"reportedKind",
     [](const Json& v, FlashReading& f, const Where& w) {
       f.config.reportedKind = static_cast<std::uint8_t>(ReadNumber(v, w, 0xFF));
     }},
    {"geometryKind",
     [](const Json& v, FlashReading& f, const Where& w) {
       f.config.geometryKind = static_cast<int>(ReadNumber(v, w, kMaxGeometryKind));
     }},
    {"sectorSize", [](const Json& v, FlashReading& f, const Where& w) { f.config.sectorSize = ReadNumber(v, w); }},
    {"blockSize", [](const Json& v, FlashReading& f, const Where& w) { f.config.blockSize = ReadNumber(v, w); }},
    {"sectorEraseUnits",
     [](const Json& v, FlashReading& f, const Where& w) { f.config.sectorEraseUnits = ReadSectorEraseUnits(v, w); }},
    {"answers", [](const Json& v, FlashReading& f, const Where& w) { ReadAnswers(v, f.config, w); }},
    {"id3Answers", [](const Json& v, FlashReading& f, const Where& w) { ReadId3Answers(v, f.config, w); }},
    {"contents",
     [](const Json& v, FlashReading& f, const Where& w) {
       f.config.contents = ReadContents(v, f.config.size, w, f.options);
     }},
    {"keptIn", [](const Json& v, FlashReading& f, const Where& w) { ReadKeptIn(v, f.config, w, f.options); }},
}};

}  // namespace

void ReadFlash(const Json& value, FlashConfig& config, const Where& where, const ScenarioOptions& options) {
  FlashReading reading{config, options};
  ReadMembers(value, kFlashMembers, reading, where);
  if (!IsValidGeometry(config.Geometry())) {
    where.Fail("erase units must be powers of two of at least 256 bytes, the sector no larger than the block");
  }
}

}  // namespace qfw::emu::scenario
