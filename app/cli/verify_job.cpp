// verify [--device PATH]: reads the flash of the device (or of every QRS641
// and QRS642) and compares it with what an update would write now: the image
// with the device's own configuration block merged in. Sends only commands
// that read.

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>

#include "app/cli/device_text.h"
#include "device/bytes.h"
#include "app/cli/job_support.h"
#include "app/cli/json_output.h"
#include "app/device_details.h"
#include "app/device_scan.h"
#include "app/outcome_texts.h"
#include "app/archive_texts.h"
#include "app/update_image.h"
#include "app/update_run.h"
#include "device/candidate_paths.h"
#include "device/chip_identification.h"
#include "flash/embedded_image.h"
#include "flash/image_layout.h"
#include "flash/update_expectation.h"
#include "flash/whole_flash.h"

namespace qfw::cli {
namespace {

// One device's result. Verify fills it, Tell prints it and WriteResult serializes it. outcome
// decides which fields mean anything: comparison, compared and difference are filled only for
// "equal" or "different", and message only for "no-image" or "failed".
struct Verification {
  std::string path;
  std::optional<std::string> deviceId;
  std::string chip;
  std::string firmware;
  std::optional<UpdateImage> image;
  // "equal", "different", "no-image" (nothing to compare with) or "failed"
  // (the flash could not be read).
  std::string outcome;
  FlashComparison comparison;
  // Set to the length of the expected flash. Tell shows it as the range 0x0000 to compared-1.
  std::size_t compared = 0;  // bytes from flash address 0
  std::string message;
  // With "different" and a difference in the code: what the flash holds,
  // beside the version the controller reports.
  std::string difference;
};

// The code the image carries: a QRS642's before its configuration block, a
// QRS641's after it.
bool InCode(std::uint8_t family, std::uint32_t offset) {
  // For kFamilyQrs642 an offset counts as code below kConfigOffset13. Any other family takes the
  // second test, code at or after kConfigSize10.
  return family == kFamilyQrs642 ? offset < kConfigOffset13 : offset >= kConfigSize10;
}

// Returns empty unless the outcome is "different", a named image is known, and at least one of the
// offsets listed in firstDifferences falls in code. Differences only in the configuration area
// give no text. The wording matches FlashDifferenceText.
std::string DifferenceText(std::uint8_t family, const Verification& v) {
  if (v.outcome != "different" || !v.image || v.image->name.empty()) return {};
  const bool codeDiffers =
      std::ranges::any_of(v.comparison.firstDifferences, [&](std::uint32_t offset) { return InCode(family, offset); });
  if (!codeDiffers) return {};
  // With reportedVersion, the flash is said to hold another build of the image's version.
  // Otherwise the image's name is given as missing.
  if (v.image->reportedVersion) return "the flash holds another build of " + v.image->version;
  return "the flash does not hold " + v.image->name;
}

// Collects the paths, verifies each in turn, prints each result as it arrives, then writes one
// JSON result. env_ is borrowed and must outlive the job.
class VerifyJob {
 public:
  explicit VerifyJob(CliEnvironment& env) : env_(env) {}
  JobReport Run();

 private:
  std::optional<JobReport> CheckNamedDevice(const std::string& path);
  Verification Verify(const std::string& path);
  void Tell(const Verification& v);
  void WriteResult(const std::vector<Verification>& results);

  const Context& Ctx() const { return env_.context; }
  CliEnvironment& env_;
};

// With --device only that path is verified, after CheckNamedDevice has had the chance to stop the
// job. Without it, every candidate that IsSupportedFamily accepts is verified. The exit is Success
// only when every outcome is "equal". The report names the path only when exactly one device was
// verified.
JobReport VerifyJob::Run() {
  std::vector<std::string> paths;
  if (env_.options.device) {
    const std::string path = LowerCasePath(*env_.options.device);
    if (auto stop = CheckNamedDevice(path)) return *stop;
    paths.push_back(path);
  } else {
    // Candidates are lower-cased before the family check, so the same lower-case form is used for
    // every command.
    for (const std::string& candidate : FindCandidatePaths(env_.discovery, Ctx().host.debug, kEveryCandidate).paths) {
      const std::string path = LowerCasePath(candidate);
      if (IsSupportedFamily(Ctx(), path)) paths.push_back(path);
    }
    // Only the discovery branch can end with no paths. Nothing is read then, and the exit is
    // NoSuchDevice.
    if (paths.empty()) {
      PrintError(env_, "no QRS641 or QRS642 bridge to verify was found");
      return {ExitCode::NoSuchDevice, "", error_code::kNoSuchDevice};
    }
  }
  // The release text goes to the console only when JSON output is off.
  if (const auto release = ReleaseText(env_.imageFile); release && env_.json == nullptr) {
    env_.console.out << *release << '\n';
  }
  std::vector<Verification> results;
  bool allEqual = true;
  for (const std::string& path : paths) {
    results.push_back(Verify(path));
    Tell(results.back());
    // A mismatch does not stop the loop: every path is still verified and reported.
    allEqual = allEqual && results.back().outcome == "equal";
  }
  WriteResult(results);
  return {allEqual ? ExitCode::Success : ExitCode::Failure, paths.size() == 1 ? paths.front() : ""};
}

// Returns a report that ends the job, or nullopt to go on. Unreachable's report comes first. A
// reachable device of another family is identified again just to name its chip in the error.
std::optional<JobReport> VerifyJob::CheckNamedDevice(const std::string& path) {
  if (auto report = Unreachable(env_, path)) return report;
  if (IsSupportedFamily(Ctx(), path)) return std::nullopt;
  const std::string chip(ChipName(ChipFamilyOf(IdentifyChip(Ctx(), path))));
  PrintError(env_, path + " is not a bridge this program updates (" + chip + "), so there is nothing to verify");
  return JobReport{ExitCode::NoSuchDevice, path, error_code::kNoSuchDevice};
}

Verification VerifyJob::Verify(const std::string& path) {
  const DeviceDetails details = ReadDeviceDetails(Ctx(), path, std::nullopt);
  const std::uint8_t family = ChipFamilyOf(details.chipId);
  Verification v{.path = path,
                 .deviceId = DeviceId(env_.discovery.IdentityOf(path)),
                 .chip = details.chipName,
                 .firmware = details.versionText,
                 .image = FindUpdateImage(Ctx(), path, family)};
  // The same refusal an update would give turns into "no-image", and nothing is read from flash.
  if (const auto refusal = ImageRefusal(Ctx(), env_.imageFile, path, family)) {
    v.outcome = "no-image";
    std::string why = *refusal;  // it would refuse the update; verify writes nothing anyway
    // Cuts the text from the last newline followed by kNothingWrittenText to the end. For example,
    // "reason\n" + kNothingWrittenText becomes "reason".
    if (const auto end = why.rfind("\n" + std::string(kNothingWrittenText)); end != std::string::npos) why.erase(end);
    v.message = "no image to compare with: " + why;
    return v;
  }
  // The buffer is sized to kFlashImageSize for the loader, then cut to the count LoadEmbeddedImage
  // returns, never above kFlashImageSize. A return of 0 leaves an empty image. The last argument
  // is true only for kFamilyQrs642.
  std::vector<std::uint8_t> image(kFlashImageSize);
  image.resize(std::min<std::size_t>(LoadEmbeddedImage(Ctx(), path, image, 0, 0, family == kFamilyQrs642),
                                     kFlashImageSize));
  // The stage labels the read "Verifying" with kFlashImageSize as its size. End() gives the
  // FlashWork that FailureHints uses on failure.
  WorkStage stage(env_, "Verifying", kFlashImageSize);
  const auto flash = ReadWholeFlash(Ctx(), env_.settings, path, details.chipId);
  const FlashWork& work = stage.End();
  if (!flash) {
    v.outcome = "failed";
    v.message = "the flash could not be read.\n" + FailureHints(work, path);
    return v;
  }
  // Short-circuiting means the update-memory bit is read only from kFamilyQrs641 devices; every
  // other family passes false.
  const bool memoryBit = family == kFamilyQrs641 && ReadUpdateMemoryBit(Ctx().transport, path);
  const auto expected = FlashAfterUpdate(family, *flash, image, memoryBit);
  v.compared = expected.size();
  v.comparison = CompareFlash(*flash, expected);
  // Any differing byte, whether in code or in configuration, makes the outcome "different".
  v.outcome = v.comparison.differingBytes == 0 ? "equal" : "different";
  v.difference = DifferenceText(family, v);
  return v;
}

void VerifyJob::Tell(const Verification& v) {
  std::ostream& out = env_.console.out;
  const std::string image = v.image ? ImageText(*v.image) : std::string("none");
  // With compared 0x10000 this gives ", 0x0000-" followed by HexNumber(0xFFFF). A compared of 0
  // omits the range, which also keeps compared - 1 from wrapping around.
  const std::string extent = v.compared == 0 ? "" : ", 0x0000-" + HexNumber(static_cast<std::uint32_t>(v.compared - 1));
  if (v.outcome == "equal") {
    out << v.path << ": the flash holds what an update would write (" << image << extent << ").\n";
    // Only an equal flash clears the path's record; every other outcome leaves it alone.
    ClearProvenRecord(env_, v.path);
  } else if (v.outcome == "different") {
    out << v.path << ": the flash differs from what an update would write (" << image << extent << ") in "
        << v.comparison.differingBytes << " bytes, first at";
    for (const std::uint32_t offset : v.comparison.firstDifferences) out << ' ' << HexNumber(offset);
    out << (v.difference.empty() ? "" : "; " + v.difference) << ".\n";
  } else {
    // "no-image" and "failed" both go through PrintError with their message.
    PrintError(env_, v.path + ": " + v.message);
  }
}

// Does nothing without JSON output. Otherwise writes one "verify" result with an entry per device
// in verify order, plus "archive" when ArchiveJson is not null.
void VerifyJob::WriteResult(const std::vector<Verification>& results) {
  if (env_.json == nullptr) return;
  nlohmann::json devices = nlohmann::json::array();
  for (const Verification& v : results) {
    nlohmann::json offsets = nlohmann::json::array();
    for (const std::uint32_t offset : v.comparison.firstDifferences) offsets.push_back(offset);
    // comparedBytes and differingBytes are null, not 0, when no comparison ran.
    const bool compared = v.outcome == "equal" || v.outcome == "different";
    devices.push_back({{"id", v.deviceId ? nlohmann::json(*v.deviceId) : nlohmann::json(nullptr)},
                       {"path", v.path},
                       {"chipName", v.chip},
                       {"firmwareVersion", v.firmware},
                       {"image", v.image ? ImageJson(*v.image) : nlohmann::json(nullptr)},
                       {"outcome", v.outcome},
                       {"comparedBytes", compared ? nlohmann::json(v.compared) : nlohmann::json()},
                       {"differingBytes", compared ? nlohmann::json(v.comparison.differingBytes) : nlohmann::json()},
                       {"firstDifferences", offsets},
                       {"flashDifference", v.difference.empty() ? nlohmann::json(nullptr) : nlohmann::json(v.difference)},
                       {"message", v.message.empty() ? nlohmann::json(nullptr) : nlohmann::json(v.message)}});
  }
  nlohmann::json fields{{"results", devices}};
  if (const nlohmann::json archive = ArchiveJson(env_.imageFile); !archive.is_null()) fields["archive"] = archive;
  env_.json->Result("verify", fields);
}

}  // namespace

// The job lives only for this call.
JobReport RunVerifyJob(CliEnvironment& env) { return VerifyJob(env).Run(); }

}  // namespace qfw::cli
