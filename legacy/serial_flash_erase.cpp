/*
 * Chooses and runs the erase that clears an image's space on a serial flash. An image above
 * kSectorPlanLimit gets one chip erase. A smaller one gets the sector list of the plan whose model
 * list holds the AMIC model, plus that plan's upper sector once the image passes 32 KiB. Each
 * accepted lower erase is followed by a settle pause and a ready wait, and the last wait that runs
 * decides Ready or NotReady. LegacyPagedErase instead erases one sector per transfer page from
 * address 0 and appends a dot per page.
 */
#include "legacy/serial_flash_erase.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string_view>

#include "device/commands.h"
#include "device/flash_identification.h"
#include "legacy/procedure_status.h"

namespace qfw {
namespace {

// Slept before the ready wait or busy poll that follows an erase.
constexpr std::chrono::milliseconds kSettlePause{500};
// Progress added after a sector erase marked progress; of the lower erases only the uniform plan's
// single erase is marked.
constexpr int kEraseProgressStep = 10;
constexpr std::string_view kEraseFailText = "Erase command fail!!";
constexpr std::string_view kNotReadyText = "Not ready after Erase flash success";
constexpr std::string_view kUnsupportedAmicText = "Not Support this AMIC Flash Type!!";
constexpr std::string_view kInitialNotReadyText = "0.1 Device initial not ready!!";
constexpr std::string_view kPagedEraseText = "Erase...";
constexpr std::string_view kPageDoneText = ".";

// One sector erase of a plan's lower part.
struct SectorErase {
  std::uint32_t address;
  // The four boot-sector erases are not required: a refused one is skipped with no progress and no
  // settle wait.
  bool required;  // a refusal ends the erase; otherwise it goes unreported
  bool progress;  // advances the progress after it
};

// Bottom-boot parts: the four boot sectors of 4, 4, 8 and 16 KiB.
constexpr std::array<SectorErase, 4> kBootSectors{{
    {0x0000, false, false}, {0x1000, false, false}, {0x3000, false, false}, {0x7000, false, false}}};
// Uniform parts: one 32 KiB unit.
constexpr std::array<SectorErase, 1> kUniformLowerHalf{{{0x0000, true, true}}};

// AMIC models taking the bottom-boot plan; a model in neither list has no plan, and the sector
// path then fails.
constexpr std::array<int, 3> kBottomBootModels{1, 3, 5};
constexpr std::array<int, 2> kUniformModels{-1, 4};  // -1: not an AMIC part

struct ErasePlan {
  std::span<const int> models;
  std::span<const SectorErase> lower;
  std::uint32_t upperAddress;  // erased when the image reaches above 32 KiB
};

// PlanOfModel searches these in order; the two model lists share no value, so at most one plan
// matches.
constexpr std::array<ErasePlan, 2> kErasePlans{{
    {kBottomBootModels, kBootSectors, 0xF000},
    {kUniformModels, kUniformLowerHalf, 0x8000},
}};

// Null when no plan lists the model.
const ErasePlan* PlanOfModel(int amicModel) {
  const auto it = std::ranges::find_if(kErasePlans, [&](const ErasePlan& plan) {
    return std::ranges::find(plan.models, amicModel) != plan.models.end();
  });
  return it == kErasePlans.end() ? nullptr : &*it;
}

EraseOutcome Erased(bool ready) { return ready ? EraseOutcome::Ready : EraseOutcome::NotReady; }

// True when the flash became ready after the pause.
bool SettleAfterErase(const Context& context, const std::string& path) {
  context.host.clock.Sleep(kSettlePause);
  const bool ready = WaitFlashReady(context, path);
  if (!ready) ShowStatus(context, kNotReadyText);
  return ready;
}

// Used for every image above kSectorPlanLimit, whatever the AMIC model.
EraseOutcome ChipErase(const Context& context, const std::string& path) {
  if (!CmdFlashChipErase(context.transport, path)) {
    ShowStatus(context, kEraseFailText);
    return EraseOutcome::Failed;
  }
  return Erased(SettleAfterErase(context, path));
}

// ready starts as the caller's pre-erase wait and is replaced by each settle wait that runs; if
// every boot-sector erase is refused, the caller's value stands.
EraseOutcome RunPlan(const Context& context, const std::string& path, const ErasePlan& plan, std::uint32_t size,
                     bool ready) {
  for (const SectorErase& erase : plan.lower) {
    if (!CmdFlashSectorErase(context.transport, path, erase.address)) {
      if (!erase.required) continue;
      ShowStatus(context, kEraseFailText);
      return EraseOutcome::Failed;
    }
    if (erase.progress) context.host.progress.StepProgress(kEraseProgressStep);
    ready = SettleAfterErase(context, path);
  }
  // Example: a 32768-byte image stops here, while anything from 32769 to 65536 bytes also erases
  // the upper sector.
  if (size <= kLowerHalf) return Erased(ready);
  if (!CmdFlashSectorErase(context.transport, path, plan.upperAddress)) {
    ShowStatus(context, kEraseFailText);
    return EraseOutcome::Failed;
  }
  // The upper erase ends with BusyPoll rather than SettleAfterErase, so a flash still busy here
  // gets no not-ready status.
  context.host.clock.Sleep(kSettlePause);
  return Erased(BusyPoll(context, path));
}

}  // namespace

// The same bounded poll as the ready wait.
bool BusyPoll(const Context& context, const std::string& path) { return WaitFlashReady(context, path); }

EraseOutcome EraseForImage(const Context& context, const std::string& path, std::uint32_t size, int amicModel,
                           bool readyBefore) {
  // Checked before the plan lookup, so a large image is chip-erased even for a model without a
  // plan.
  if (size > kSectorPlanLimit) return ChipErase(context, path);
  const ErasePlan* plan = PlanOfModel(amicModel);
  if (!plan) {
    ShowStatus(context, kUnsupportedAmicText);
    return EraseOutcome::Failed;
  }
  return RunPlan(context, path, *plan, size, readyBefore);
}

bool LegacyPagedErase(const Context& context, const PanelChoices& choices, const std::string& path,
                      std::uint32_t byteCount) {
  // A busy flash at the start is only logged; the erase goes on.
  if (!WaitFlashReady(context, path)) context.host.debug.Write(kInitialNotReadyText);
  const std::int32_t page = choices.settings.transferPageSize;
  // A non-positive page size would divide by zero below; the call fails with nothing sent.
  if (page <= 0) return false;
  const std::uint32_t pageSize = static_cast<std::uint32_t>(page);
  // Rounds up: 65536 bytes in 4096-byte pages gives 16 pages, and 65537 bytes gives 17.
  const std::uint32_t pages = byteCount / pageSize + (byteCount % pageSize != 0 ? 1 : 0);
  ShowStatus(context, kPagedEraseText);
  for (std::uint32_t p = 0; p < pages; ++p) {
    (void)BusyPoll(context, path);
    if (!CmdFlashSectorErase(context.transport, path, p * pageSize)) return false;
    // A flash still busy after a page erase is logged, not treated as a failure.
    if (!WaitFlashReady(context, path)) context.host.debug.Write(kNotReadyText);
    AppendStatus(context, kPageDoneText);
  }
  return pages > 0;
}

}  // namespace qfw
