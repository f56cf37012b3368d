#pragma once
// The floor of a run against emulated bridges: how long the run's requests
// take by the emulator's own timing model for a host whose requests take no
// time and that polls the flash status every 10 ms. It counts
//   - each busy time a completed request starts (FlashTiming: erases and
//     block-write programming), rounded up to the next status poll, as a
//     host that reads the status, waits 10 ms and reads again sees it;
//   - the bus time of each parallel-ROM status exchange (RomTiming);
//   - the re-attach delay after each CmdDeviceReset, and the program's own
//     fixed wait after it (the window rescans 1200 ms after an arrival).
// Requests themselves cost nothing, so a real run takes longer; the ratio
// of the two says how much time the host adds.

#include <chrono>
#include <cstddef>
#include <istream>
#include <optional>
#include <string_view>
#include <vector>

#include "emulator/command_log.h"
#include "emulator/device_config.h"

namespace qfw::emu {

struct FloorSettings {
  std::chrono::milliseconds statusPoll{10};                // the host's pause between two status reads
  std::chrono::milliseconds reattach{kDefaultResetReattach};  // the bridges' resetReattachMs
  std::chrono::milliseconds afterReattach{0};              // the program's own wait once a bridge is back
};

struct TraceFloor {
  std::chrono::milliseconds flashBusy{0};  // rounded up to the polls
  std::chrono::milliseconds romStatus{0};
  std::chrono::milliseconds reattach{0};   // with the program's wait after each
  std::size_t requests = 0;
  std::size_t resets = 0;

  std::chrono::milliseconds Total() const { return flashBusy + romStatus + reattach; }
};

// How long the flash chip stays busy after this request, by the emulator's
// timing model; zero for requests that start no busy time and for requests
// that did not complete.
std::chrono::milliseconds FlashBusyAfter(const LogEntry& request);

TraceFloor FloorOf(const std::vector<LogEntry>& requests, const FloorSettings& settings = {});

// One line of a trace ("out df 02 00 10 00 00 00 00 00 00 00 fb 4096 1 4096");
// nothing when the line is not one. The data-out bytes are not in a trace.
std::optional<LogEntry> ParseTraceLine(std::string_view line);

// The floor of a trace file's lines (empty lines are skipped). Throws
// std::invalid_argument naming the line that is not a trace line.
TraceFloor FloorOfTrace(std::istream& trace, const FloorSettings& settings = {});

}  // namespace qfw::emu
