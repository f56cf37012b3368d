/*
 * Reads this process's start time in clock ticks from /proc/self/stat, converts it to milliseconds
 * and subtracts it from the time since boot.
 */
#include "platform/process_age.h"

#include <time.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace qfw {

std::optional<unsigned long long> StartTicksOfStat(std::string_view stat) {
  // The fields after the command name start with field 3, the state.
  const std::size_t close = stat.rfind(')');
  // Searching from the end finds the last parenthesis, so a command name that holds ")" is skipped
  // whole.
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  constexpr int kStartTimeField = 22;
  // The first field after ")" is field 3; each pass skips the spaces and one field, until field 22
  // is reached.
  for (int field = 3;; ++field) {
    const std::size_t start = rest.find_first_not_of(' ');
    // The line ran out before field 22.
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    // For the last field, find returns npos; min caps end at the size of what remains.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (field == kStartTimeField) {
      unsigned long long ticks = 0;
      const auto [last, error] = std::from_chars(rest.data(), rest.data() + end, ticks);
      // A field with anything but digits, or an empty one, is not a start time.
      if (error != std::errc{} || last != rest.data() + end) return std::nullopt;
      return ticks;
    }
    rest.remove_prefix(end);
  }
}

std::optional<std::chrono::milliseconds> ProcessAge() {
  std::ifstream file("/proc/self/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const auto ticks = StartTicksOfStat(stat);
  const long perSecond = sysconf(_SC_CLK_TCK);
  timespec sinceBoot{};
  if (!ticks || perSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0) return std::nullopt;
  const auto now = std::chrono::seconds(sinceBoot.tv_sec) + std::chrono::nanoseconds(sinceBoot.tv_nsec);
  // With 100 ticks a second, 12345 ticks give 12345 * 1000 / 100 = 123450 ms.
  const auto started = std::chrono::milliseconds(static_cast<long long>(*ticks) * 1000 / perSecond);
  return std::chrono::duration_cast<std::chrono::milliseconds>(now) - started;
}

}  // namespace qfw
