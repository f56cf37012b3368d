/*
 * Reads and writes a controller's whole flash with one of two command sets, chosen on each call.
 * The block commands are used when the family takes them or a probe confirms them; otherwise it
 * uses the paged read and the legacy erase, program and verify write.
 */
#include "flash/whole_flash.h"

#include "device/chip_identification.h"
#include "flash/chunked_transfer.h"
#include "flash/family10_fallback.h"
#include "flash/image_assembly.h"
#include "flash/image_layout.h"
#include "flash/write_and_verify.h"

namespace qfw {

bool UsesBlockCommands(Transport& transport, const std::string& path, ChipId chipId) {
  // This asks with probed false first, so the probe is sent only when the family and revision
  // alone do not settle the answer.
  if (BlockCommandsServe(chipId, false)) return true;
  const std::uint8_t family = ChipFamilyOf(chipId);
  return ChipFamilyFacts(family).update == UpdatePath::ProbedBlockCommands &&
         ProbeBlockCommandSupport(transport, path, family);
}

std::optional<std::vector<std::uint8_t>> ReadWholeFlash(const Context& context, const TransferSettings& settings,
                                                        const std::string& path, ChipId chipId) {
  std::vector<std::uint8_t> flash(kFlashImageSize, 0);
  // Both reads fill the buffer from address 0, and a failed read drops the partly filled buffer.
  const bool read = UsesBlockCommands(context.transport, path, chipId)
                        ? ReadFlash(context, path, 0, flash)
                        : ReadFlashPaged(context, settings, path, 0, flash);
  if (!read) return std::nullopt;
  return flash;
}

// A family with a variant detects its flash kind only on the variant; the
// others always.
bool WriteWholeFlash(const Context& context, const TransferSettings& settings, const std::string& path, ChipId chipId,
                     std::span<const std::uint8_t> image) {
  if (!UsesBlockCommands(context.transport, path, chipId)) {
    return LegacyEraseProgramVerify(context, settings, path, image);
  }
  const bool detect =
      !ChipFamilyFacts(ChipFamilyOf(chipId)).variantRevision || ReadVariantFlag(context.transport, path);
  return WriteAndVerify(context, path, image, detect);
}

}  // namespace qfw
