#pragma once
// How long ago this process was started, by the kernel's account (its start
// time in /proc/self/stat against the time since boot), so the loading of
// shared libraries before main counts too. Good to the kernel's clock tick
// (usually 10 ms).

#include <chrono>
#include <optional>
#include <string_view>

namespace qfw {

// Nothing when /proc cannot tell.
std::optional<std::chrono::milliseconds> ProcessAge();

// The start time (field 22, in clock ticks since boot) of a /proc/PID/stat
// line; nothing when the line is not one. The command name in parentheses
// may hold spaces and parentheses itself.
std::optional<unsigned long long> StartTicksOfStat(std::string_view stat);

}  // namespace qfw
