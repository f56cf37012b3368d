#pragma once
// The erases of the older serial-flash procedures: the plan that clears the
// space of an image, chosen by its size and the flash's AMIC model, and the
// page-by-page erase of the erase-only procedure.

#include <cstdint>
#include <string>

#include "device/context.h"
#include "legacy/panel_choices.h"

namespace qfw {

// An image up to this size is erased sector by sector; a larger one with a
// chip erase.
inline constexpr std::uint32_t kSectorPlanLimit = 65536;
// Above this size the sector plans erase the upper half too.
inline constexpr std::uint32_t kLowerHalf = 32768;

// The bounded busy poll after an erase: status reads 10 ms apart until the
// flash is not busy, at most 502 re-reads. True when the flash became ready;
// a read that follows a poll that gave up is not sent.
bool BusyPoll(const Context& context, const std::string& path);

enum class EraseOutcome {
  Failed,    // an erase that matters was refused, or the model has no plan; the status says which
  Ready,     // erased, and the last flash-ready wait found the flash ready
  NotReady,  // erased (as far as the commands tell), but the flash stayed busy at the last wait
};

// Clears the first size bytes for programming: a chip erase above 64 KiB,
// otherwise the sector erases of the AMIC model's plan (0 among the models
// without one: never detected). readyBefore: what the wait before the
// erase found, which stands when no wait of the erase runs.
EraseOutcome EraseForImage(const Context& context, const std::string& path, std::uint32_t size, int amicModel,
                           bool readyBefore);

// Erases byteCount bytes from address 0 in steps of TransferPageSize, one
// sector erase per page (a page smaller than the flash's erase unit erases
// that unit more than once). Shows "Erase..." and one "." per page. True
// when the last erase sent was accepted; false when one was refused or
// there was nothing to erase.
bool LegacyPagedErase(const Context& context, const PanelChoices& choices, const std::string& path,
                      std::uint32_t byteCount);

}  // namespace qfw
