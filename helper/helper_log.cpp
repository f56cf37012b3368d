/*
 * Escapes control bytes so that each call writes exactly one line, then sends that line both to
 * standard error and to syslog under the authpriv facility.
 */
#include "helper/helper_log.h"

#include <syslog.h>

#include <array>
#include <cstdio>
#include <iostream>

namespace qfw::helper {

std::string EscapeControls(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A backslash is escaped too, so a literal \x in the text can never be mistaken for an escape.
    if (byte >= 0x20 && byte != 0x7F && c != '\\') {
      escaped += c;
      continue;
    }
    std::array<char, 5> code{};
    // Five chars hold the four of \xNN plus the terminator; for example, byte 0x0A becomes \x0a.
    std::snprintf(code.data(), code.size(), "\\x%02x", byte);
    escaped += code.data();
  }
  return escaped;
}

HelperLog::HelperLog(std::string caller) : caller_(std::move(caller)) {
  ::openlog("qfwupdate-helper", LOG_PID, LOG_AUTHPRIV);
}

HelperLog::~HelperLog() { ::closelog(); }

void HelperLog::Write(std::string_view text) {
  const std::string line = EscapeControls(std::string(text) + " (for " + caller_ + ")");
  std::cerr << "qfwupdate-helper: " << line << "\n" << std::flush;
  ::syslog(LOG_NOTICE, "%s", line.c_str());
}

}  // namespace qfw::helper
