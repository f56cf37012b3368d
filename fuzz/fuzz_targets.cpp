/*
 * Runs each fuzz target against a fake or emulated device, turning the input into device answers,
 * file contents, scenario text or a helper client's stream. FuzzHost supplies a host whose clock
 * and message box are test doubles and whose other outputs are null. Scratch files live in one
 * temporary folder for the whole process. In the helper target, CheckedDevice inspects every
 * request the session passes on and aborts on any it should have refused, so a wrongly forwarded
 * request becomes a crash the fuzzer reports.
 */
#include "fuzz/fuzz_targets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/device_details.h"
#include "app/archive_refusal.h"
#include "app/device_report.h"
#include "app/firmware_archive.h"
#include "app/image_file.h"
#include "device/chip_identification.h"
#include "device/flash_identification.h"
#include "device/transport.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/scenario.h"
#include "flash/image_check.h"
#include "fuzz/answer_stream.h"
#include "helper/allowed_commands.h"
#include "helper/helper_session.h"
#include "legacy/firmware_file_match.h"
#include "resources/embedded_resources.h"
#include "resources/family13_image.h"
#include "tests/support/fake_host.h"
#include "tests/support/temporary_folder.h"

namespace qfw::fuzz {
namespace {

constexpr const char* kPath = "/dev/sg1";
constexpr std::uint8_t kFamiliesChecked = 20;  // 0 to 18, and one beyond the table
constexpr std::uint8_t kRevisionsChecked = 4;
// Scenarios that ask for more flash than this in all are not installed.
constexpr std::uint64_t kMaxScenarioFlash = 64u << 20;

// A private scratch file or directory of this process, in a folder of its
// own that goes when the process ends.
std::filesystem::path Scratch(std::string_view name) {
  // The folder is static, so one folder serves every input of the run and goes only when the
  // process ends.
  static const test::TemporaryFolder folder;
  return folder / std::string(name);
}

struct FuzzHost {
  test::ManualClock clock;
  test::RecordingMessageBox messages;
  NullDebugOutput debug;
  NullPump pump;
  NullProgress progress;
  EmbeddedResources resources;
  NoFileStore files;
  // Host is built from the members above, which are declared, and so constructed, before it.
  Host host{clock, messages, debug, pump, progress, resources, files};
};

// Every result is discarded: the target looks only for crashes, sanitizer reports and escaping
// exceptions along each identification path.
void IdentifyEverything(const Context& context, const std::string& path) {
  (void)IdentifyChip(context, path);
  (void)IsSupportedFamily(context, path);
  (void)ReadVariantFlag(context.transport, path);
  FlashDetection detection;
  (void)DetectFlashKind(context.transport, path, detection);
  (void)DetectAmicFlash(context.transport, path);
  (void)ReadDeviceDetails(context, path, std::nullopt);
  const DeviceReport report = ReportDevice(context, path, "disk");
  (void)FormatReport(report);
  (void)UpdateState(report);
}

// The harness keeps "file" contents away from device and system files
// (and from escapes that could spell their names), which would be read.
bool MayReadSystemFiles(std::string_view text) {
  const auto contains = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
  return contains("file") && (contains("/dev") || contains("/proc") || contains("/sys") || contains("\\u"));
}

bool FitsTheHarness(const emu::Scenario& scenario) {
  std::set<std::string> paths;
  // The flash of all devices is summed in 64 bits, so many large devices cannot wrap the total
  // before it is compared with 64 MiB.
  std::uint64_t flash = 0;
  for (const emu::DeviceConfig& device : scenario.devices) {
    flash += device.flash.size;
    // A path used twice is refused by the bus; that is its documented answer.
    if (!paths.insert(device.path).second) return false;
    // A CD-ROM path shares the set with the disk paths, so a device whose cdromPath equals another
    // device's disk path is refused as well.
    if (device.cdromPath && !paths.insert(*device.cdromPath).second) return false;
  }
  return flash <= kMaxScenarioFlash;
}

}  // namespace

void IdentifyFromAnswers(std::span<const std::uint8_t> input) {
  AnswerStream device(input);
  Transport transport(device);
  FuzzHost fuzzHost;
  IdentifyEverything(Context{transport, fuzzHost.host}, kPath);
}

void MatchFirmwareFileBytes(std::span<const std::uint8_t> input) {
  // Two bytes are needed for the family and revision, so a shorter input tests nothing.
  if (input.size() < 2) return;
  const ChipId chipId = MakeChipId(input[0], input[1]);
  const auto contents = input.subspan(2);

  // The same file is reused across inputs and truncated on each write, so only the current input's
  // contents are read.
  static const std::filesystem::path file = Scratch("firmware.bin");
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  test::RecordingMessageBox messages;
  (void)MatchFirmwareFile(file.string(), chipId, messages);

  const FirmwareRecordReader read = [&](std::uint32_t offset) {
    FirmwareTagRecord record{};
    for (std::size_t i = 0; i < record.size(); ++i) {
      // Bytes past the input's end stay zero, so a record at any offset is full size. For example,
      // with 3 content bytes, offset 2 gives one input byte and then zeros.
      if (offset + i < contents.size()) record[i] = contents[offset + i];
    }
    return record;
  };
  // Every family 0 to 19 with revisions 0 to 3, 80 ids in all, is matched against the same
  // records, whatever id the first two bytes gave.
  for (std::uint8_t family = 0; family < kFamiliesChecked; ++family) {
    for (std::uint8_t revision = 0; revision < kRevisionsChecked; ++revision) {
      (void)MatchFirmwareRecords(read, MakeChipId(family, revision));
    }
  }
}

void CheckImageBytes(std::span<const std::uint8_t> input) {
  (void)CheckFirmwareImage(input);
  for (const std::uint8_t family : {kFamilyQrs642, kFamilyQrs641}) (void)ImageProblemFor(input, family);
  for (std::uint8_t family = 0; family < kFamiliesChecked; ++family) (void)FlashImageProblem(input, family);

  static const std::filesystem::path file = Scratch("image.bin");
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  try {
    (void)LoadImageFile(file.string());
  } catch (const ImageFileRefusal&) {
    // Most inputs are no image; the refusal is the expected outcome.
  }
}

void ReadArchiveBytes(std::span<const std::uint8_t> input) {
  // Both readers run on every input, independently: a refused archive still feeds the metainfo
  // reader.
  try {
    (void)ReadFirmwareArchive(input, "fuzz.cab", ArchiveTrust{});
  } catch (const ArchiveRefusal&) {
    // Most inputs are no archive; the refusal is the expected outcome.
  }
  try {
    (void)ReadMetainfo(input, "fuzz.metainfo.xml");
  } catch (const ArchiveRefusal&) {
  }
}

void ParseScenarioText(std::span<const std::uint8_t> input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  // This check comes before parsing, so no parsed scenario can name a device or system file as
  // file contents.
  if (MayReadSystemFiles(text)) return;
  // The base directory is created once and shared by every scenario of the run.
  static const std::filesystem::path base = [] {
    const auto directory = Scratch("scenario-base");
    std::filesystem::create_directories(directory);
    return directory;
  }();
  emu::ScenarioOptions options;
  options.baseDirectory = base;
  options.embeddedImage = Family13ImageCopy;
  emu::Scenario scenario;
  try {
    scenario = emu::ParseScenario(text, options);
  } catch (const emu::ScenarioError&) {
    return;  // refused with a message: what a malformed scenario gets
  }
  // Checked before Install, so a scenario with a repeated path or more than 64 MiB of flash never
  // reaches the bus.
  if (!FitsTheHarness(scenario)) return;

  FuzzHost fuzzHost;
  emu::EmulatedBus bus(fuzzHost.clock);
  emu::Install(scenario, bus);
  emu::EmulatedPassThrough driver(bus);
  Transport transport(driver);
  const Context context{transport, fuzzHost.host};
  for (const emu::DeviceConfig& device : scenario.devices) {
    IdentifyEverything(context, device.path);
  }
}

namespace {

// The device behind the helper: it checks what reaches it and answers every
// data-in request with its whole length.
class CheckedDevice final : public PassThrough {
 public:
  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override {
    // Any path but the one candidate, or any request CommandRefusal rejects, means the session
    // forwarded it; the target treats that as a finding.
    if (path != kPath || helper::CommandRefusal(request.cdb, request.direction, request.DataLength())) {
      std::abort();  // the helper let through what it must refuse
    }
    // The whole data-in buffer is filled and its full length reported as transferred, so every
    // answer the session gets is complete.
    std::fill(request.dataIn.begin(), request.dataIn.end(), 0x5A);
    return ScsiResult{.opened = true, .completed = true,
                      .transferred = static_cast<std::uint32_t>(request.DataLength())};
  }
};

class OneCandidate final : public DeviceDiscovery {
 public:
  // kPath is the only disk path offered, the same one CheckedDevice accepts.
  std::vector<std::string> FindUsbDiskPaths() override { return {kPath}; }
  std::vector<std::string> FindUsbCdromPaths() override { return {}; }
};

class StreamOf final : public helper::ByteStream {
 public:
  explicit StreamOf(std::span<const std::uint8_t> input) : input_(input) {}
  // Hands out the input in pieces no larger than the buffer; once the input is used up, each call
  // returns 0.
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), input_.size());
    std::copy_n(input_.begin(), count, buffer.begin());
    input_ = input_.subspan(count);
    return count;
  }
  bool Write(std::span<const std::uint8_t>) override { return true; }

 private:
  std::span<const std::uint8_t> input_;
};

}  // namespace

void ServeHelperStream(std::span<const std::uint8_t> input) {
  CheckedDevice device;
  OneCandidate discovery;
  NullDebugOutput log;
  helper::HelperSession session(device, discovery, log);
  StreamOf stream(input);
  helper::ServeStream(session, stream, log);
}

}  // namespace qfw::fuzz
