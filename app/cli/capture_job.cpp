// capture --device PATH -o FILE: what a bridge answers, as a scenario file
// that --emulate loads so that the emulated bridge answers the same. Every
// request goes through the capture guard: it identifies or reads, nothing
// else leaves the program.

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/capture_guard.h"
#include "app/file_io.h"
#include "app/cli/job_support.h"
#include "app/cli/json_output.h"
#include "app/device_details.h"
#include "app/device_scan.h"
#include "app/recording_privacy.h"
#include "app/request_recording.h"
#include "device/bytes.h"
#include "device/chip_family.h"
#include "device/commands.h"
#include "flash/whole_flash.h"

namespace qfw::cli {
namespace {

using Json = nlohmann::json;

// The emulator's preset that starts a captured device of each family.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 14> kPresetOfFamily{{
    {1, "QR40611"}, {2, "QR40612"}, {3, "QR40613"}, {4, "QR40614"}, {5, "QR40615"}, {6, "QRB621"}, {7, "QRB622"},
    {8, "QRB623"}, {9, "QRB624"}, {10, "QRS641"}, {11, "QRB631"}, {12, "QRB632"}, {13, "QRS642"}, {18, "QR40612-R"},
}};

// The controller memory the program reads: the block-command probes, the
// QRS641 variant flag and the QRS641 fallback's memory bit.
constexpr std::array<std::uint16_t, 4> kMemoryWindows{kFirmwareLevelProbe.address, kSupportFlagsProbe.address,
                                                      0xFDB0, 0x7058};
// Four bytes are read at each address in kMemoryWindows. They are recorded under that address
// written as four hex digits.
constexpr std::size_t kMemoryWindowLength = 4;

// The SPI opcodes the flash identification sends, and the 3-byte ids.
constexpr std::array<std::uint8_t, 4> kSpiOpcodes{0x9F, 0x90, 0xAB, 0x15};
// The answer buffer is filled with 0xFF first, so an answer that leaves it untouched reads as all
// 0xFF and is recorded as "".
constexpr std::size_t kSpiAnswerLength = 4;
// Each pair gives an opcode and the flag that CmdSpiReadId3 is sent with it.
constexpr std::array<std::pair<std::uint8_t, bool>, 2> kId3Opcodes{{{0x15, false}, {0xAB, true}}};

constexpr std::size_t kInquiryLength = 40;
constexpr std::size_t kChipInfoLength = 16;
constexpr std::size_t kChipCodeLength = 8;

// Values below 0x100 give two upper-case digits, e.g. 0x9F gives "9F".
std::string Hex2(std::uint32_t value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%02X", value & 0xFFFF);
  return text.data();
}

// For example, 0x5 gives "0005".
std::string Hex4(std::uint32_t value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04X", value & 0xFFFF);
  return text.data();
}

// Printable ASCII from bytes, trailing spaces and NULs cut.
std::string TextOf(std::span<const std::uint8_t> bytes) {
  // Each byte outside 0x20–0x7E becomes a NUL, so that trimming and the final check can treat all
  // unprintable bytes alike.
  std::string text;
  for (const std::uint8_t byte : bytes) text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '\0';
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  // Any unprintable byte left inside the text empties the whole field. Examples: "ABC  " gives
  // "ABC", while "A\x01B" gives "".
  return text.find('\0') == std::string::npos ? text : std::string();
}

bool AllOf(std::span<const std::uint8_t> bytes, std::uint8_t value) {
  return std::ranges::all_of(bytes, [value](std::uint8_t byte) { return byte == value; });
}

// Reads one bridge through the transport it is given and builds that device's scenario entry.
// privacy_ replaces serials in the recorded inquiry, USB serial and flash unless keepSerials is
// set. The family and chip id found by Device decide which further reads happen and how the flash
// is read.
class Capture {
 public:
  // context_ pairs the given transport with the host services, so the details read and the
  // whole-flash read also go through that transport.
  Capture(CliEnvironment& env, Transport& transport, const std::string& path)
      : env_(env), transport_(transport), context_{transport, env.context.host}, path_(path),
        privacy_(env.options.common.keepSerials) {}

  // The device's scenario entry; nothing when it does not answer at all.
  std::optional<Json> Device() {
    Json device{{"path", path_}};
    DescribeAttachment(device);
    std::array<std::uint8_t, kInquiryLength> inquiry{};
    // A device that does not answer INQUIRY gets no entry, which the job reports as no such
    // device.
    if (!Inquiry(transport_, path_, inquiry)) return std::nullopt;
    // The inquiry bytes pass through privacy_ before InquiryOf turns any of them into text.
    privacy_.InInquiryAnswer(std::array<std::uint8_t, 1>{0x12}, inquiry);
    const DeviceDetails details = ReadDeviceDetails(context_, path_, std::nullopt);
    family_ = ChipFamilyOf(details.chipId);
    chipId_ = details.chipId;
    // The family is looked up by the first member of each pair.
    const auto preset = std::ranges::find(kPresetOfFamily, family_, &std::pair<std::uint8_t, std::string_view>::first);
    // A family with no preset is recorded as "bridge": false. Its entry gets only the inquiry; the
    // identify, chip, memory and flash reads are skipped.
    if (preset == kPresetOfFamily.end()) {
      device["bridge"] = false;
    } else {
      device["preset"] = std::string(preset->second);
    }
    device["inquiry"] = InquiryOf(inquiry);
    if (preset == kPresetOfFamily.end()) return device;
    // FlashOf runs last and reads the whole flash with the chip id set above.
    device["identify"] = IdentifyOf();
    device["chipInfo"] = ChipInfoOf();
    device["chipCode"] = ChipCodeOf();
    device["memory"] = MemoryOf();
    device["flash"] = FlashOf();
    return device;
  }

  const std::vector<std::string>& Replaced() const { return privacy_.Replaced(); }
  bool FlashRead() const { return flashRead_; }

 private:
  void DescribeAttachment(Json& device) {
    const auto cdroms = env_.discovery.FindUsbCdromPaths();
    // The listed paths are lower-cased before comparing, as path_ already is.
    if (std::ranges::find(cdroms, path_, [](const std::string& p) { return LowerCasePath(p); }) != cdroms.end()) {
      device["class"] = "cdrom";
    }
    // Port and serial are recorded only when discovery knows the path, and the serial goes through
    // privacy_.
    if (const auto identity = env_.discovery.IdentityOf(path_)) {
      device["usbPort"] = identity->port;
      device["usbSerial"] = privacy_.UsbSerial(identity->serial);
    }
  }

  // Vendor comes from bytes 8–15, product from 16–31 and revision from 32–35. Bytes 36–39 are
  // recorded only when all four are printable; otherwise the value is null.
  static Json InquiryOf(std::span<const std::uint8_t> inquiry) {
    return {{"vendor", TextOf(inquiry.subspan(8, 8))},
            {"product", TextOf(inquiry.subspan(16, 16))},
            {"revision", TextOf(inquiry.subspan(32, 4))},
            {"chipCode", TextOf(inquiry.subspan(36, 4)).size() == 4 ? Json(TextOf(inquiry.subspan(36, 4))) : Json()}};
  }

  Json IdentifyOf() {
    std::array<std::uint8_t, 2> identify{};
    (void)CmdReadIdentify(transport_, path_, identify);
    return HexBytes(identify);
  }

  Json ChipInfoOf() {
    std::array<std::uint8_t, kChipInfoLength> info{};
    const TransferResult read = CmdReadChipInfo(transport_, path_, info);
    // Gives null when the command fails or transfers nothing. A short transfer still records all
    // 16 bytes, and "transferred" says how many actually came.
    if (!read || read.transferred.value_or(0) == 0) return nullptr;
    const std::span<const std::uint8_t> bytes(info);
    Json record = Json::object();
    record["magic"] = HexBytes(bytes.first(2));
    // These are big-endian 16-bit values at bytes 2–3 and 4–5.
    record["vendorId"] = Hex4(GetBe16(bytes.subspan<2, 2>()));
    record["productId"] = Hex4(GetBe16(bytes.subspan<4, 2>()));
    record["shortVersion"] = Json::array({info[6], info[7]});
    record["tag"] = std::string(info.begin() + 8, info.begin() + 11);
    record["revision"] = std::string(1, static_cast<char>(info[11]));
    record["longVersion"] = Json::array({info[12], info[13], info[14]});
    record["byte15"] = info[15];
    record["transferred"] = read.transferred.value_or(0);
    return record;
  }

  Json ChipCodeOf() {
    std::array<std::uint8_t, kChipCodeLength> code{};
    // A failed read or an all-zero code gives null; otherwise the text up to its first NUL is
    // recorded.
    if (!CmdReadChipCode(transport_, path_, code) || AllOf(code, 0)) return nullptr;
    std::string text(code.begin(), code.end());
    text.erase(std::ranges::find(text, '\0'), text.end());
    return text;
  }

  Json MemoryOf() {
    Json memory = Json::object();
    for (const std::uint16_t address : kMemoryWindows) {
      std::array<std::uint8_t, kMemoryWindowLength> bytes{};
      // An address whose read fails is left out of the object.
      if (CmdReadMemory(transport_, path_, bytes, address)) memory[Hex4(address)] = HexBytes(bytes);
    }
    return memory;
  }

  Json FlashOf() {
    Json flash = Json::object();
    std::array<std::uint8_t, 4> kind{};
    // Only the first of the four bytes is recorded.
    if (CmdReadFlashKind(transport_, path_, kind)) flash["reportedKind"] = kind[0];
    Json answers = Json::object();
    for (const std::uint8_t opcode : kSpiOpcodes) {
      std::array<std::uint8_t, kSpiAnswerLength> answer{};
      answer.fill(0xFF);
      const bool read = CmdSpiCommand(transport_, path_, opcode) && CmdSpiResponse(transport_, path_, answer);
      // A failed command or an all-0xFF answer is recorded as "".
      answers[Hex2(opcode)] = read && !AllOf(answer, 0xFF) ? HexBytes(answer) : "";
    }
    flash["answers"] = answers;
    Json id3 = Json::object();
    for (const auto& [opcode, flag] : kId3Opcodes) {
      std::array<std::uint8_t, 3> answer{};
      answer.fill(0xFF);
      (void)CmdSpiReadId3(transport_, path_, answer, opcode, flag);
      id3[Hex2(opcode)] = HexBytes(answer);
    }
    flash["id3Answers"] = id3;
    // Only a successful whole read sets flashRead_, and the job's exit code depends on it.
    if (auto contents = ReadWholeFlash(context_, env_.settings, path_, chipId_)) {
      // Serials found in the flash bytes are replaced before the size and contents are recorded.
      privacy_.InBytes(*contents);
      flash["size"] = contents->size();
      flash["contents"] = ContentsOf(*contents);
      flashRead_ = true;
    }
    return flash;
  }

  // The bytes up to the last one that is not erased; the rest reads 0xFF.
  static Json ContentsOf(std::span<const std::uint8_t> flash) {
    // Example: if the last byte that is not 0xFF sits at 0x100, the first 0x101 bytes are
    // recorded. A flash that reads all 0xFF is recorded as "blank".
    std::size_t end = flash.size();
    while (end > 0 && flash[end - 1] == 0xFF) --end;
    if (end == 0) return "blank";
    return {{"hex", CompactHex(flash.first(end))}};
  }

  CliEnvironment& env_;
  Transport& transport_;
  Context context_;
  std::string path_;
  SerialPrivacy privacy_;
  std::uint8_t family_ = kFamilyUnknown;
  ChipId chipId_ = 0;
  bool flashRead_ = false;
};

std::vector<std::uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// Captures one bridge into a scenario file. A request refused by the guard ends the job as
// refused, and a device that gives no INQUIRY answer ends it as no such device. Otherwise the
// scenario is written with a note of the capture, and the job returns Success only when the flash
// was read.
JobReport RunCaptureJob(CliEnvironment& env) {
  const std::string path = LowerCasePath(*env.options.device);
  const std::string& file = *env.options.output;
  // The guard wraps the locking pass-through, and the transport wraps the guard. Every request of
  // the capture therefore meets the guard, including those sent by ReadDeviceDetails and
  // ReadWholeFlash.
  CaptureGuard guard(env.locking);
  Transport transport(guard);
  Capture capture(env, transport, path);
  const std::optional<Json> device = capture.Device();
  // This is checked before the device result, so a refusal outweighs any answer that was
  // collected.
  if (guard.Refused()) {
    // Never reached: the capture's own requests all read. Said all the same.
    return Refused(env, path, "the capture would have sent " + *guard.Refused() + ", which is not a read");
  }
  if (!device) {
    PrintError(env, "cannot capture " + path + ": it does not answer INQUIRY");
    return {ExitCode::NoSuchDevice, path};
  }
  const Json scenario{
      {"description", "Captured from " + path + " by " + std::string(kProgramName) + " " + env.programVersion},
      {"captured", {{"program", std::string(kProgramName) + " " + env.programVersion},
                    {"device", path},
                    {"flashRead", capture.FlashRead()},
                    {"replaced", capture.Replaced()}}},
      {"devices", Json::array({*device})}};
  try {
    // The scenario is written as JSON indented by two spaces, ending with a line end. A FileError
    // is reported, and nothing else is printed.
    WriteFileDurably(file, BytesOf(scenario.dump(2) + "\n"));
  } catch (const FileError& error) {
    PrintError(env, error.what());
    return {ExitCode::Failure, path};
  }
  env.console.out << "Captured " << path << " to " << file;
  if (!capture.FlashRead()) env.console.out << " (its flash could not be read)";
  env.console.out << ".\n";
  if (!capture.Replaced().empty()) {
    std::string fields;
    // The fields are joined with ", ", e.g. "a, b".
    for (const std::string& field : capture.Replaced()) fields += (fields.empty() ? "" : ", ") + field;
    env.console.out << "Replaced by placeholders: " << fields << " (--keep-serials keeps them).\n";
  }
  if (env.json != nullptr) {
    env.json->Result("capture", {{"path", path},
                                 {"file", std::filesystem::absolute(file).string()},
                                 {"flashRead", capture.FlashRead()},
                                 {"replaced", capture.Replaced()}});
  }
  // A capture whose flash could not be read is still saved, but the job ends as Failure.
  return {capture.FlashRead() ? ExitCode::Success : ExitCode::Failure, path};
}

}  // namespace qfw::cli
