// One device of a scenario: its preset, then the fields that override it.

#include "emulator/hex_text.h"
#include "emulator/presets.h"
#include "emulator/scenario_reader.h"

namespace qfw::emu::scenario {
namespace {

// These widths are maximum lengths for ReadText and match the fixed fields of a SCSI INQUIRY
// answer: vendor 8, product 16, revision 4.
constexpr std::size_t kVendorWidth = 8;
constexpr std::size_t kProductWidth = 16;
constexpr std::size_t kRevisionWidth = 4;
constexpr std::size_t kInquiryCodeWidth = 4;
// A reattach delay above 600000 ms (ten minutes) is refused.
constexpr std::uint32_t kMaxReattachMs = 600000;

// Read before the other members: the preset is where a device starts.
constexpr std::string_view kPresetMember = "preset";
constexpr std::string_view kBridgeMember = "bridge";

// "bridge" defaults to true when absent, so a device without a preset must say "bridge": false; it
// then starts from the USB-stick preset. For example, {} fails with "a bridge needs a preset",
// while {"bridge": false} gets the stick.
DeviceConfig StartFromPreset(const Json& device, const Where& where) {
  const auto bridgeValue = device.find(kBridgeMember);
  const auto presetValue = device.find(kPresetMember);
  const bool bridgeGiven = bridgeValue != device.end();
  // Short-circuit: ReadBool runs only when the member is present.
  const bool bridge = !bridgeGiven || ReadBool(*bridgeValue, where / kBridgeMember);
  if (presetValue == device.end()) {
    if (bridge) {
      (where / kPresetMember).Fail("a bridge needs a preset");
    }
    return *Preset(kUsbStickPreset);
  }
  const std::string name = ReadString(*presetValue, where / kPresetMember);
  auto config = Preset(name);
  if (!config) {
    std::string known;
    for (const std::string& preset : PresetNames()) {
      // Joins the names with ", " to build the message's list of choices.
      known += (known.empty() ? "" : ", ") + preset;
    }
    (where / kPresetMember).Fail("unknown preset \"" + name + "\" (known: " + known + ")");
  }
  // A preset knows whether it is a bridge; "bridge" only overrides it.
  if (bridgeGiven) {
    config->bridge = bridge;
  }
  return std::move(*config);
}

// Only the two words are accepted; any other string fails, quoting what was given.
InterfaceClass ReadClass(const Json& value, const Where& where) {
  const std::string text = ReadString(value, where);
  if (text == "disk") {
    return InterfaceClass::Disk;
  }
  if (text == "cdrom") {
    return InterfaceClass::Cdrom;
  }
  where.Fail("expected \"disk\" or \"cdrom\", not \"" + text + "\"");
}

// null clears the code; otherwise the text must be empty or exactly 4 characters. For example,
// "AB" passes ReadText's limit and is then refused here.
void ReadChipCodeText(const Json& code, InquiryIdentity& inquiry, const Where& where) {
  inquiry.chipCode = code.is_null() ? "" : ReadText(code, where, kInquiryCodeWidth);
  if (!inquiry.chipCode.empty() && inquiry.chipCode.size() != kInquiryCodeWidth) {
    where.Fail("wrong size: a chip code has 4 characters");
  }
}

// No inquiry member is required, so only the ones given replace the preset's values.
constexpr std::array<Member<InquiryIdentity>, 4> kInquiryMembers{{
    {"vendor", [](const Json& v, InquiryIdentity& i, const Where& w) { i.vendor = ReadText(v, w, kVendorWidth); }},
    {"product", [](const Json& v, InquiryIdentity& i, const Where& w) { i.product = ReadText(v, w, kProductWidth); }},
    {"revision",
     [](const Json& v, InquiryIdentity& i, const Where& w) { i.revision = ReadText(v, w, kRevisionWidth); }},
    {"chipCode", ReadChipCodeText},
}};

// Needs an array of exactly N entries, each 0 to 255; e.g. longVersion [1, 2, 3] is accepted, [1,
// 2] is not.
template <std::size_t N>
std::array<std::uint8_t, N> ReadNumbers(const Json& value, const Where& where) {
  if (!value.is_array() || value.size() != N) {
    where.Fail("expected " + std::to_string(N) + " numbers");
  }
  std::array<std::uint8_t, N> numbers{};
  for (std::size_t i = 0; i < N; ++i) {
    numbers[i] = static_cast<std::uint8_t>(ReadNumber(value[i], where[i], 0xFF));
  }
  return numbers;
}

constexpr std::array<Member<ChipInfoRecord>, 9> kChipInfoMembers{{
    {"magic",
     [](const Json& v, ChipInfoRecord& info, const Where& w) {
       // Two bytes given as hex text.
       const auto magic = ReadHex(v, w, 2);
       info.magic = {magic[0], magic[1]};
     }},
    {"vendorId",
     [](const Json& v, ChipInfoRecord& info, const Where& w) {
       // Hex text or a number, up to 0xFFFF.
       info.usbVendorId = static_cast<std::uint16_t>(ReadHexNumber(v, w, 0xFFFF));
     }},
    {"productId",
     [](const Json& v, ChipInfoRecord& info, const Where& w) {
       info.usbProductId = static_cast<std::uint16_t>(ReadHexNumber(v, w, 0xFFFF));
     }},
    {"shortVersion",
     [](const Json& v, ChipInfoRecord& info, const Where& w) { info.shortVersion = ReadNumbers<2>(v, w); }},
    {"longVersion", [](const Json& v, ChipInfoRecord& info, const Where& w) { info.longVersion = ReadNumbers<3>(v, w); }},
    {"tag", [](const Json& v, ChipInfoRecord& info, const Where& w) { info.tag = ReadText(v, w, 3); }},
    {"revision",
     [](const Json& v, ChipInfoRecord& info, const Where& w) {
       // At most one character; an empty string stores '\0'.
       const std::string revision = ReadText(v, w, 1);
       info.revision = revision.empty() ? '\0' : revision[0];
     }},
    {"byte15",
     [](const Json& v, ChipInfoRecord& info, const Where& w) {
       info.byte15 = static_cast<std::uint8_t>(ReadNumber(v, w, 0xFF));
     }},
    {"transferred",
     [](const Json& v, ChipInfoRecord& info, const Where& w) { info.transferred = ReadNumber(v, w, kChipInfoSize); }},
}};

// null or "absent": the controller does not know the command.
bool IsAbsent(const Json& value) { return value.is_null() || (value.is_string() && value == "absent"); }

// Absent removes the record. Otherwise it starts from the preset's record, or a default one if
// there is none, and only the members given override it.
void ReadChipInfo(const Json& value, std::optional<ChipInfoRecord>& info, const Where& where) {
  if (IsAbsent(value)) {
    info.reset();
    return;
  }
  if (!info) {
    info.emplace();
  }
  ReadMembers(value, kChipInfoMembers, *info, where);
}

// Keys are hex addresses below kControllerMemorySize, and each run must end at or before that size
// (address + length ≤ kControllerMemorySize). Patches are appended, so any the config already
// holds are kept.
void ReadMemory(const Json& value, std::vector<MemoryPatch>& patches, const Where& where) {
  for (const auto& [key, bytesText] : ExpectObject(value, where).items()) {
    const auto address = ParseHexNumber(key);
    if (!address || *address >= kControllerMemorySize) {
      where.Fail("bad controller address \"" + key + "\"");
    }
    auto bytes = ReadHex(bytesText, where / key);
    if (*address + bytes.size() > kControllerMemorySize) {
      (where / key).Fail("wrong size: the bytes run past 0xFFFF");
    }
    patches.push_back({static_cast<std::uint16_t>(*address), std::move(bytes)});
  }
}

// Returns true only for "denied"; any word other than "denied" or "allowed" fails.
bool ReadPermissionDenied(const Json& value, const Where& where) {
  const std::string text = ReadString(value, where);
  if (text != "denied" && text != "allowed") {
    where.Fail("expected \"denied\" or \"allowed\", not \"" + text + "\"");
  }
  return text == "denied";
}

// A device as it is read: its configuration, and what its parts need.
struct DeviceReading {
  // References, so every member reader writes straight into the config that ReadDevice returns.
  DeviceConfig& config;
  const ScenarioOptions& options;
};

using DeviceMember = Member<DeviceReading>;

// Required by the table below, and an empty string is refused.
void ReadPath(const Json& value, DeviceReading& device, const Where& where) {
  device.config.path = ReadString(value, where);
  if (device.config.path.empty()) where.Fail("must not be empty");
}

// "class" is read earlier in the table, so this sees a CD-ROM class from either the scenario or
// the preset.
void ReadCdromPath(const Json& value, DeviceReading& device, const Where& where) {
  if (device.config.interfaceClass == InterfaceClass::Cdrom) where.Fail("the device is a CD-ROM already");
  device.config.cdromPath = ReadString(value, where);
}

// Faults are read after "rom", so a scenario that removes the ROM with null and also asks for
// romStayBusy fails. ReadFaults adds to the preset's faults rather than replacing them.
void ReadFaultsOf(const Json& value, DeviceReading& device, const Where& where) {
  ReadFaults(value, device.config.faults, where);
  if (device.config.faults.romStayBusy && !device.config.rom) where.Fail("romStayBusy needs a device with a ROM");
}

// Every member of a device, in the order they are read: where it is
// attached, who it says it is, then its memories and faults. The preset
// and bridge members are read first, by StartFromPreset.
constexpr std::array<DeviceMember, 21> kDeviceMembers{{
    {kPresetMember, nullptr},
    {kBridgeMember, nullptr},
    {"path", ReadPath, true},
    {"class", [](const Json& v, DeviceReading& d, const Where& w) { d.config.interfaceClass = ReadClass(v, w); }},
    {"cdromPath", ReadCdromPath},
    {"usbStorage", [](const Json& v, DeviceReading& d, const Where& w) { d.config.usbStorage = ReadBool(v, w); }},
    {"attached", [](const Json& v, DeviceReading& d, const Where& w) { d.config.attached = ReadBool(v, w); }},
    {"permission",
     [](const Json& v, DeviceReading& d, const Where& w) { d.config.permissionDenied = ReadPermissionDenied(v, w); }},
    {"heldOpen", [](const Json& v, DeviceReading& d, const Where& w) { d.config.faults.heldOpen = ReadBool(v, w); }},
    {"usbPort", [](const Json& v, DeviceReading& d, const Where& w) { d.config.usbPort = ReadString(v, w); }},
    {"usbSerial", [](const Json& v, DeviceReading& d, const Where& w) { d.config.usbSerial = ReadString(v, w); }},
    {"resetReattachMs",
     [](const Json& v, DeviceReading& d, const Where& w) {
       // Capped at kMaxReattachMs.
       d.config.resetReattach = std::chrono::milliseconds(ReadNumber(v, w, kMaxReattachMs));
     }},
    {"inquiry",
     [](const Json& v, DeviceReading& d, const Where& w) { ReadMembers(v, kInquiryMembers, d.config.inquiry, w); }},
    {"identify",
     [](const Json& v, DeviceReading& d, const Where& w) {
       const auto identify = ReadHex(v, w, 2);
       d.config.identify = {identify[0], identify[1]};
     }},
    {"chipInfo", [](const Json& v, DeviceReading& d, const Where& w) { ReadChipInfo(v, d.config.chipInfo, w); }},
    {"chipCode",
     [](const Json& v, DeviceReading& d, const Where& w) {
       // null or "absent" removes the chip code; otherwise it is text of at most kChipCodeSize
       // characters.
       d.config.chipCode = IsAbsent(v) ? std::nullopt : std::optional(ReadText(v, w, kChipCodeSize));
     }},
    {"blockCommands", [](const Json& v, DeviceReading& d, const Where& w) { d.config.blockCommands = ReadBool(v, w); }},
    {"memory", [](const Json& v, DeviceReading& d, const Where& w) { ReadMemory(v, d.config.memory, w); }},
    {"flash", [](const Json& v, DeviceReading& d, const Where& w) { ReadFlash(v, d.config.flash, w, d.options); }},
    {"rom", [](const Json& v, DeviceReading& d, const Where& w) { ReadRom(v, d.config.rom, w, d.options); }},
    {"faults", ReadFaultsOf},
}};

}  // namespace

// Unknown members are reported before any preset error. The preset and bridge entries have no
// reader, so ReadMembers skips them after StartFromPreset has already used them.
DeviceConfig ReadDevice(const Json& device, int index, const ScenarioOptions& options) {
  const Where where(index, "");
  CheckMembers(device, kDeviceMembers, where);
  DeviceConfig config = StartFromPreset(device, where);
  DeviceReading reading{config, options};
  ReadMembers(device, kDeviceMembers, reading, where);
  return config;
}

}  // namespace qfw::emu::scenario
