/*
 * Formats an instant as UTC text with gmtime_r and strftime; the file-name form is the same text
 * with its dashes and colons removed.
 */
#include "app/record_time.h"

#include <array>
#include <ctime>

namespace qfw {

std::string RecordTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

std::string UtcTimeNow() { return RecordTime(std::chrono::system_clock::now()); }

std::string FileNameTime(std::chrono::system_clock::time_point when) {
  std::string text = RecordTime(when);
  std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
  return text;
}

}  // namespace qfw
