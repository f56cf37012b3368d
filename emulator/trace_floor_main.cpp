// qfw-trace-floor TRACE [--reattach MS] [--after-reattach MS] [--poll MS]:
// the floor of a run's trace by the emulator's timing model (trace_floor.h),
// for the benchmark. Prints one line:
//   floor_ms=1970 busy_ms=470 rom_ms=0 reattach_ms=1500 requests=141 resets=1

#include <charconv>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "emulator/trace_floor.h"

namespace {

// This is also the error message for an unknown argument, a second file or a missing file, so a
// usage mistake prints it after the program name.
constexpr const char* kUsage = "usage: qfw-trace-floor TRACE [--reattach MS] [--after-reattach MS] [--poll MS]";

// Accepts only a non-negative whole number of milliseconds; a sign, fraction, trailing text or
// overflow throws with the option named.
std::chrono::milliseconds Milliseconds(std::string_view option, std::string_view text) {
  long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
    throw std::invalid_argument(std::string(option) + " takes milliseconds, not \"" + std::string(text) + "\"");
  }
  return std::chrono::milliseconds(value);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qfw::emu;
  try {
    FloorSettings settings;
    std::string file;
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      // An option given last without a value does not match its branch; because it starts with
      // '-', it falls through to the usage error.
      const bool hasValue = i + 1 < argc;
      if (arg == "--reattach" && hasValue) {
        settings.reattach = Milliseconds(arg, argv[++i]);
      } else if (arg == "--after-reattach" && hasValue) {
        settings.afterReattach = Milliseconds(arg, argv[++i]);
      } else if (arg == "--poll" && hasValue) {
        settings.statusPoll = Milliseconds(arg, argv[++i]);
      } else if (file.empty() && !arg.starts_with("-")) {
        file = arg;
      } else {
        throw std::invalid_argument(kUsage);
      }
    }
    if (file.empty()) throw std::invalid_argument(kUsage);
    std::ifstream trace(file);
    // A file that cannot be opened is reported by name rather than read as an empty trace.
    if (!trace) throw std::invalid_argument("cannot read " + file);
    const TraceFloor floor = FloorOfTrace(trace, settings);
    // floor_ms is the sum of the busy, ROM and re-attach times printed after it.
    std::cout << "floor_ms=" << floor.Total().count() << " busy_ms=" << floor.flashBusy.count()
              << " rom_ms=" << floor.romStatus.count() << " reattach_ms=" << floor.reattach.count()
              << " requests=" << floor.requests << " resets=" << floor.resets << "\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "qfw-trace-floor: " << error.what() << "\n";
    return 1;
  }
}
