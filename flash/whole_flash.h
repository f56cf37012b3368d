#pragma once
// The whole 64 KiB flash of a controller the program updates, read and
// written the way its update does: with the block commands where its
// firmware takes them, otherwise with the older page commands.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/chip_family.h"
#include "device/context.h"
#include "flash/transfer_settings.h"

namespace qfw {

// Whether the block commands serve the controller, given what the
// block-command probe found: always for a family whose firmware takes them,
// for a probed family when the probe said so or it is its variant revision,
// never for a family the program does not update.
constexpr bool BlockCommandsServe(ChipId chipId, bool probed) {
  const ChipFamilyRow& row = ChipFamilyFacts(ChipFamilyOf(chipId));
  switch (row.update) {
    case UpdatePath::BlockCommands:
      return true;
    case UpdatePath::ProbedBlockCommands:
      return probed || (row.variantRevision && ChipRevisionOf(chipId) == *row.variantRevision);
    case UpdatePath::None:
      break;
  }
  return false;
}

// BlockCommandsServe, probing the controller only where the answer matters.
bool UsesBlockCommands(Transport& transport, const std::string& path, ChipId chipId);

// Nothing when a read failed.
std::optional<std::vector<std::uint8_t>> ReadWholeFlash(const Context& context, const TransferSettings& settings,
                                                        const std::string& path, ChipId chipId);

// Writes image from flash address 0 and proves it by reading it back.
bool WriteWholeFlash(const Context& context, const TransferSettings& settings, const std::string& path, ChipId chipId,
                     std::span<const std::uint8_t> image);

}  // namespace qfw
