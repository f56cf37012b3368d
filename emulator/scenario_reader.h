#pragma once
// Reading scenario JSON with error messages that say where the fault is.
// Private to the scenario parser.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/device_config.h"
#include "emulator/scenario.h"

namespace qfw::emu::scenario {

using Json = nlohmann::json;

// A position in the scenario: a device (or none) and a dotted field path.
class Where {
 public:
  Where(int device, std::string field) : device_(device), field_(std::move(field)) {}
  Where operator/(std::string_view name) const;   // a member: "flash" / "size"
  Where operator[](std::size_t index) const;      // an element: "faults" [1]
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  int device_;  // -1: the scenario itself
  std::string field_;
};

// Fails when the object has a member not in known.
void CheckFields(const Json& object, std::initializer_list<std::string_view> known, const Where& where);
const Json& ExpectObject(const Json& value, const Where& where);

// One member of an object and how its value is read into T. An object's
// table of members is the one place that names them.
template <typename T>
struct Member {
  std::string_view name;
  void (*read)(const Json& value, T& into, const Where& where);  // nullptr: read before the table
  bool required = false;
};

// Fails on a member of object that members does not name.
template <typename T, std::size_t N>
void CheckMembers(const Json& object, const std::array<Member<T>, N>& members, const Where& where) {
  for (const auto& item : ExpectObject(object, where).items()) {
    const std::string& key = item.key();
    if (std::ranges::none_of(members, [&key](const Member<T>& member) { return member.name == key; })) {
      (where / key).Fail("unknown field");
    }
  }
}

// Checks the members of object, then reads those present into `into`, in
// the table's order; a required member that is absent fails.
template <typename T, std::size_t N>
void ReadMembers(const Json& object, const std::array<Member<T>, N>& members, T& into, const Where& where) {
  CheckMembers(object, members, where);
  for (const Member<T>& member : members) {
    const auto value = object.find(member.name);
    if (value == object.end()) {
      if (member.required) (where / member.name).Fail("missing");
      continue;
    }
    if (member.read != nullptr) member.read(*value, into, where / member.name);
  }
}
bool ReadBool(const Json& value, const Where& where);
std::string ReadString(const Json& value, const Where& where);
// A JSON number, or text "0x.." (hex) / decimal; fails above max.
std::uint32_t ReadNumber(const Json& value, const Where& where, std::uint32_t max = UINT32_MAX);
// A JSON number, or text read as hexadecimal with or without "0x".
std::uint32_t ReadHexNumber(const Json& value, const Where& where, std::uint32_t max);
std::vector<std::uint8_t> ReadHex(const Json& value, const Where& where);
std::vector<std::uint8_t> ReadHex(const Json& value, const Where& where, std::size_t exactSize);
// Text of at most maxLength characters.
std::string ReadText(const Json& value, const Where& where, std::size_t maxLength);

// Memory contents: "blank", "embedded", "embedded-modified" or an object
// with fill, file or embedded; padded with 0xFF to size (longer fails).
// "blank" gives no bytes.
std::vector<std::uint8_t> ReadContents(const Json& value, std::uint32_t size, const Where& where,
                                       const ScenarioOptions& options);

// Parts of a device, each filling in config from its member.
void ReadFlash(const Json& flash, FlashConfig& config, const Where& where, const ScenarioOptions& options);
// null or "absent" removes the ROM; an object makes or changes one.
void ReadRom(const Json& rom, std::optional<RomConfig>& config, const Where& where, const ScenarioOptions& options);
void ReadFaults(const Json& faults, FaultConfig& config, const Where& where);
DeviceConfig ReadDevice(const Json& device, int index, const ScenarioOptions& options);

}  // namespace qfw::emu::scenario
