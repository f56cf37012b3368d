/*
 * Runs the older serial-flash procedures of the developer panel: programming the built-in default
 * image, erase-only and backup. Programming pads the image to whole transfer pages and waits for
 * the flash. It then erases through EraseForImage, reads the erased range back to prove it blank,
 * and writes it page by page. After a pause it reads everything back and compares the whole padded
 * buffer. Erase-only and backup take their length from the firmware-size setting and run only when
 * rdVersion is set with their choice. Each step reports through status text and the progress bar,
 * and a failing step ends the procedure with false.
 */
#include "legacy/serial_flash_procedures.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "device/commands.h"
#include "device/flash_identification.h"
#include "flash/zeroed_buffer.h"
#include "legacy/backup_file.h"
#include "legacy/blank_check.h"
#include "legacy/flash_range_read.h"
#include "legacy/legacy_image.h"
#include "legacy/procedure_status.h"
#include "legacy/serial_flash_erase.h"

namespace qfw {
namespace {

// Wait after the paged erase of erase-only, before its ready check.
constexpr std::chrono::milliseconds kSettlePause{500};
// Wait after programming, before the verify's busy poll and read-back.
constexpr std::chrono::milliseconds kVerifyPause{1000};
constexpr int kBlankCheckStep = 5;  // progress once the erased space was read before programming

constexpr std::string_view kPowerCycleMessage = "Please Turn-Off the Power and Turn-On Again!";
constexpr std::string_view kMessageCaption = "Message";
constexpr std::string_view kLoadErrorText = "Load defaut Fw file Error!!";
constexpr std::string_view kAllocateErrorText = "Allocate read buffer Error!!";
constexpr std::string_view kInitialNotReadyText = "0.1 Device initial not ready!!";
constexpr std::string_view kReadErasedErrorText = "Read Back Erased Flash Error!!";
constexpr std::string_view kNotBlankText = "Data not 0xff !!";
constexpr std::string_view kPageDoneText = ".";
constexpr std::string_view kProgrammingFailText = "Programming Fail!!";
constexpr std::string_view kReadFailText = "Read Fail!!\r\n";
constexpr std::string_view kCompareFailText = "Compare Fail!!\r\n\r\n";
constexpr std::string_view kProgrammingSuccessText = "Programming Success!!";
constexpr std::string_view kEraseOnlyStartText = "Start Erase only!";
constexpr std::string_view kEraseFailText = "Erase command fail!!";
constexpr std::string_view kNotReadyAfterEraseText = "Not ready after Erase flash cmd success";
constexpr std::string_view kEraseSuccessText = "Erase flash all success!";
constexpr std::string_view kBackupStartText = "Backup ...";
constexpr std::string_view kBackupReadErrorText = "Read Back to Backup Error!!";
constexpr std::string_view kBackupOpenErrorText = "Open Backup File Error!!";
constexpr std::string_view kBackupWriteErrorText = "Write Backup File Error!!";
constexpr std::string_view kBackupSuccessText = "Read flash and backup success!";

// The default image padded to whole pages: the padding reads as erased
// flash, so the verify compares it with what the erase left there.
struct PagedImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t pageSize = 0;
  std::uint32_t pages = 0;
};

// Nothing is allocated when the image is missing or does not fit the page
// counter; the status says why.
std::optional<PagedImage> PageDefaultImage(const Context& context, const PanelChoices& choices) {
  const std::span<const std::uint8_t> image = FindLegacyImage(context.host.resources, kDefaultImageName);
  if (image.empty()) {
    SetStatus(context, kLoadErrorText);
    return std::nullopt;
  }
  const std::int32_t page = choices.settings.transferPageSize;
  // A non-positive page size becomes 0, which gives zero pages and the too-large status instead of
  // a division by zero.
  const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 0;
  // Ceiling division: a 40000-byte image in 16384-byte pages takes 3 pages, 49152 bytes.
  const std::size_t pages = pageSize > 0 ? (image.size() + pageSize - 1) / pageSize : 0;
  if (pages == 0 || pages > kMaxImagePages) {
    ShowStatus(context, kImageTooLargeText);
    return std::nullopt;
  }
  // page is positive here because pages is non-zero, so the cast keeps its value.
  PagedImage paged{.pageSize = static_cast<std::uint32_t>(page), .pages = static_cast<std::uint32_t>(pages)};
  auto bytes = AllocateZeroed(pages * paged.pageSize);
  if (!bytes) {
    ShowStatus(context, kAllocateErrorText);
    return std::nullopt;
  }
  // The whole buffer is filled with kErasedByte first and the image is copied over its start, so
  // only the tail padding keeps the erased value.
  std::ranges::fill(*bytes, kErasedByte);
  std::ranges::copy(image, bytes->begin());
  paged.bytes = std::move(*bytes);
  return paged;
}

// Proves the erased space blank; not asked for when the flash stayed busy
// after the erase (an erase that cannot be read back is not known to have
// worked). progressStep: how far the bar moves once the space was read.
bool BlankCheck(const Context& context, const std::string& path, bool ready, std::span<std::uint8_t> readBack,
                int progressStep) {
  // A flash that stayed busy skips the read and gets the same status as a failed read.
  if (!ready || !ReadFlashRange(context.transport, path, 0, readBack)) {
    ShowStatus(context, kReadErasedErrorText);
    return false;
  }
  // Erase-only passes 0, so its progress bar does not move here.
  if (progressStep != 0) context.host.progress.StepProgress(progressStep);
  if (!IsErased(readBack)) {
    ShowStatus(context, kNotBlankText);
    return false;
  }
  return true;
}

// Pages are written in order at p * pageSize, each a full page of the padded buffer; after the
// first refused write no further page is sent.
bool ProgramPages(const Context& context, const std::string& path, const PagedImage& image) {
  const std::span<const std::uint8_t> bytes(image.bytes);
  for (std::uint32_t p = 0; p < image.pages; ++p) {
    // The bar moves before each page is sent, so a refused page has still advanced it.
    context.host.progress.StepProgress(10);
    const std::uint32_t address = p * image.pageSize;
    if (!CmdFlashWrite(context.transport, path, address, bytes.subspan(address, image.pageSize))) return false;
    AppendStatus(context, kPageDoneText);
  }
  return true;
}

// A read failure is kept apart from a mismatch because the caller skips its closing progress step
// only on a read failure.
enum class Verify { Same, Different, ReadFailed };

Verify VerifyImage(const Context& context, const std::string& path, const PagedImage& image,
                   std::span<std::uint8_t> readBack) {
  context.host.clock.Sleep(kVerifyPause);
  // A poll that gives up skips the read and counts as a read failure.
  if (!BusyPoll(context, path) || !ReadFlashRange(context.transport, path, 0, readBack)) {
    ShowStatus(context, kReadFailText);
    return Verify::ReadFailed;
  }
  context.host.progress.StepProgress(10);
  // The compare covers the full padded length, so padding that does not read back as erased also
  // fails.
  if (!std::ranges::equal(readBack, image.bytes)) {
    SetStatus(context, kCompareFailText);
    return Verify::Different;
  }
  ShowStatus(context, kProgrammingSuccessText);
  return Verify::Same;
}

bool ProgramDefaultImage(const Context& context, const PanelChoices& choices, const std::string& path) {
  const std::optional<PagedImage> image = PageDefaultImage(context, choices);
  if (!image) return false;
  // Sized to the padded image, so the blank check and the verify both read exactly the range that
  // is programmed.
  auto readBack = AllocateZeroed(image->bytes.size());
  if (!readBack) {
    ShowStatus(context, kAllocateErrorText);
    return false;
  }
  // Passed to EraseForImage, where it stands as the outcome when none of the erase's own waits
  // run.
  const bool ready = WaitFlashReady(context, path);
  if (!ready) context.host.debug.Write(kInitialNotReadyText);
  const auto size = static_cast<std::uint32_t>(image->bytes.size());
  const EraseOutcome erase = EraseForImage(context, path, size, choices.amicModel, ready);
  if (erase == EraseOutcome::Failed) return false;
  // Only Ready lets the blank check read; NotReady fails it with the erased-read error and nothing
  // is read.
  if (!BlankCheck(context, path, erase == EraseOutcome::Ready, *readBack, kBlankCheckStep)) return false;

  // Progress runs 5 after the blank check, 10 here, 10 per page, 20 after programming, 10 after
  // the verify read and 10 at the end.
  context.host.progress.StepProgress(10);
  const bool programmed = ProgramPages(context, path, *image);
  // This step runs whether or not programming succeeded.
  context.host.progress.StepProgress(20);
  bool result = false;
  if (!programmed) {
    ShowStatus(context, kProgrammingFailText);
  } else {
    const Verify verify = VerifyImage(context, path, *image, *readBack);
    // A failed verify read returns before the final progress step, while a mismatch still takes
    // it.
    if (verify == Verify::ReadFailed) return false;
    result = verify == Verify::Same;
  }
  context.host.progress.StepProgress(10);
  return result;
}

std::uint32_t FirmwareSize(const PanelChoices& choices) {
  // A negative setting becomes 0, for which LegacyPagedErase erases nothing and returns false.
  return static_cast<std::uint32_t>(std::max<std::int32_t>(0, choices.settings.firmwareSize));
}

}  // namespace

bool LegacySerialFlashUpdate(const Context& context, const PanelChoices& choices, const std::string& path) {
  // Erase-only and backup apply only with rdVersion; without it, either choice falls through to
  // programming the default image.
  if (choices.rdVersion && choices.eraseOnly) {
    if (!LegacyEraseOnly(context, choices, path)) return false;
    // The power-cycle prompt appears only after an erase-only that succeeded.
    context.host.messages.Show(kPowerCycleMessage, kMessageCaption, MessageIcon::None);
    return true;
  }
  if (choices.rdVersion && choices.backupOnly) return LegacyBackupFlash(context, choices, path);
  return ProgramDefaultImage(context, choices, path);
}

bool LegacyEraseOnly(const Context& context, const PanelChoices& choices, const std::string& path) {
  ShowStatus(context, kEraseOnlyStartText);
  const std::uint32_t size = FirmwareSize(choices);
  (void)WaitFlashReady(context, path);
  if (!LegacyPagedErase(context, choices, path, size)) {
    ShowStatus(context, kEraseFailText);
    return false;
  }
  context.host.clock.Sleep(kSettlePause);
  const bool ready = WaitFlashReady(context, path);
  // A flash still busy is reported here, and BlankCheck then fails with the erased-read error
  // without reading.
  if (!ready) ShowStatus(context, kNotReadyAfterEraseText);
  // Allocated only after the erase, so an allocation failure is reported when the flash has
  // already been erased.
  auto readBack = AllocateZeroed(size);
  if (!readBack) {
    ShowStatus(context, kAllocateErrorText);
    return false;
  }
  if (!BlankCheck(context, path, ready, *readBack, 0)) return false;
  ShowStatus(context, kEraseSuccessText);
  return true;
}

bool LegacyBackupFlash(const Context& context, const PanelChoices& choices, const std::string& path) {
  const std::string fileName = BackupFileName(context, choices.backupFileName);
  const std::uint32_t size = FirmwareSize(choices);
  ShowStatus(context, kBackupStartText);
  auto contents = AllocateZeroed(size);
  if (!contents) {
    ShowStatus(context, kAllocateErrorText);
    return false;
  }
  // A busy flash reads as 0xFF: its contents are asked for only once it is ready.
  if (!WaitFlashReady(context, path) || !ReadFlashRange(context.transport, path, 0, *contents)) {
    ShowStatus(context, kBackupReadErrorText);
    return false;
  }
  // Each FileSave outcome has its own status text, and only Saved goes on to report success.
  switch (context.host.files.SaveReplacing(fileName, *contents)) {
    case FileSave::NotCreated:
      ShowStatus(context, kBackupOpenErrorText);
      return false;
    case FileSave::NotWritten:
      ShowStatus(context, kBackupWriteErrorText);
      return false;
    case FileSave::Saved:
      break;
  }
  ShowStatus(context, kBackupSuccessText);
  return true;
}

}  // namespace qfw
