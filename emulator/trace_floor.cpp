/*
 * Computes a lower bound on a traced run's duration from the logged requests alone. It adds each
 * request's flash busy time, derived from its CDB and rounded up to the status poll. It adds a
 * fixed exchange time for each ROM status read and the re-attach waits after each signed device
 * reset. Trace text is split into words, checked for the direction, the CDB bytes and three
 * numbers, and turned into LogEntry values before FloorOf sums them. FloorOfTrace throws at the
 * first unparsable non-blank line.
 */
#include "emulator/trace_floor.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "device/bytes.h"
#include "device/command_codes.h"
#include "emulator/block_write_erase.h"
#include "emulator/hex_text.h"
#include "emulator/parallel_rom.h"
#include "emulator/serial_flash.h"

namespace qfw::emu {
namespace {

using namespace qfw::codes;
using std::chrono::milliseconds;

bool IsVendor(const LogEntry& request, std::uint8_t sub) {
  return request.cdb[0] == kVendorOpcode && request.cdb[1] == kVendorGroup && request.cdb[2] == sub;
}

// A block write is recognised by the opcode in CDB byte 0 and the subcommand in byte 11, and only
// in the data-out direction.
bool IsBlockWrite(const LogEntry& request) {
  return request.direction == DataDirection::Out && request.cdb[0] == kBlockOpcode &&
         request.cdb[11] == kWriteFlashBlock;
}

// Rounds up to whole polls: 42 ms busy with a 10 ms poll counts as 50 ms. Zero or negative busy
// costs nothing, and a non-positive poll leaves the busy time unchanged.
milliseconds RoundUp(milliseconds busy, milliseconds poll) {
  if (busy.count() <= 0) return milliseconds{0};
  if (poll.count() <= 0) return busy;
  return poll * ((busy.count() + poll.count() - 1) / poll.count());
}

std::optional<std::uint32_t> Number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, a sign, trailing characters and values beyond 32 bits.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    // find_first_of returns npos after the last word; min turns that into the line's end.
    const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

}  // namespace

milliseconds FlashBusyAfter(const LogEntry& request) {
  if (!request.completed) return milliseconds{0};
  if (IsBlockWrite(request)) {
    // The length is the big-endian pair at CDB bytes 3 and 4 and the address the 24-bit value at
    // bytes 8 to 10; the mode in byte 1 together with the address chooses the erase unit, if any.
    const std::uint32_t length = GetBe16(std::span(request.cdb).subspan<3, 2>());
    const std::uint32_t address = GetBe24(std::span(request.cdb).subspan<8, 3>());
    const auto erase = BlockWriteErase(request.cdb[1], address);
    // A 4096-byte write whose mode erases a block costs 150 + 16 = 166 ms.
    return (erase ? EraseTime(*erase) : milliseconds{0}) + ProgramTime(length);
  }
  // Vendor erases count only as data-out requests; a data-in request or any other command starts
  // no busy time.
  if (request.direction != DataDirection::Out) return milliseconds{0};
  if (IsVendor(request, kFlashChipErase)) return EraseTime(EraseUnit::Chip);
  if (IsVendor(request, kFlashSectorErase)) return EraseTime(EraseUnit::MappedSector);
  // FF 04 11 programs page by page and waits for the chip itself.
  return milliseconds{0};
}

TraceFloor FloorOf(const std::vector<LogEntry>& requests, const FloorSettings& settings) {
  TraceFloor floor;
  for (const LogEntry& request : requests) {
    ++floor.requests;
    // Each request is rounded on its own, so two 42 ms erases count 100 ms at a 10 ms poll, not
    // 90.
    floor.flashBusy += RoundUp(FlashBusyAfter(request), settings.statusPoll);
    if (request.direction == DataDirection::In && IsVendor(request, kRomStatus)) {
      floor.romStatus += RomTiming::kStatusExchange;
    }
    // Only completed resets carrying both signature bytes in CDB bytes 3 and 4 count; each adds
    // the bridges' re-attach delay plus the program's own wait.
    if (request.completed && IsVendor(request, kDeviceReset) && request.cdb[3] == kSignature0 &&
        request.cdb[4] == kSignature1) {
      ++floor.resets;
      floor.reattach += settings.reattach + settings.afterReattach;
    }
  }
  return floor;
}

std::optional<LogEntry> ParseTraceLine(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  // The word count must match exactly: a direction, the CDB bytes, then the length, the completed
  // flag and the transferred count.
  if (words.size() != 1 + kCdbLength + 3) return std::nullopt;
  LogEntry entry;
  if (words[0] == "in") {
    entry.direction = DataDirection::In;
  } else if (words[0] == "out") {
    entry.direction = DataDirection::Out;
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kCdbLength; ++i) {
    // Each CDB word must be exactly two characters that parse as one hex byte.
    const auto byte = words[1 + i].size() == 2 ? ParseHexBytes(words[1 + i]) : std::nullopt;
    if (!byte || byte->size() != 1) return std::nullopt;
    entry.cdb[i] = (*byte)[0];
  }
  const auto length = Number(words[13]);
  const auto completed = Number(words[14]);
  const auto transferred = Number(words[15]);
  // completed is a 0 or 1 flag; any other value rejects the line.
  if (!length || !completed || *completed > 1 || !transferred) return std::nullopt;
  entry.dataLength = *length;
  entry.completed = *completed == 1;
  entry.transferred = *transferred;
  return entry;
}

TraceFloor FloorOfTrace(std::istream& trace, const FloorSettings& settings) {
  std::vector<LogEntry> requests;
  std::string line;
  for (std::size_t number = 1; std::getline(trace, line); ++number) {
    // Lines holding only spaces, tabs or a carriage return are skipped but still counted, so error
    // line numbers match the file.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto entry = ParseTraceLine(line);
    if (!entry) throw std::invalid_argument("line " + std::to_string(number) + " is not a trace line: " + line);
    requests.push_back(std::move(*entry));
  }
  return FloorOf(requests, settings);
}

}  // namespace qfw::emu
