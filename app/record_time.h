#pragma once
// The one way every record writes a time: the records of backups and of
// updates under way, and the history. Records written by earlier versions
// may hold "2026-12-12 14:03:05 UTC"; the programs show a record's time as
// it is written, so those still read as they did.

#include <chrono>
#include <string>

namespace qfw {

// UTC, "2026-12-12T14:03:05Z".
std::string RecordTime(std::chrono::system_clock::time_point when);

// RecordTime of the current time.
std::string UtcTimeNow();

// The same instant packed for a file name, "20261212T140305Z".
std::string FileNameTime(std::chrono::system_clock::time_point when);

}  // namespace qfw
