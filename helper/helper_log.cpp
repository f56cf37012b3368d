#include "helper/helper_log.h"

#include <syslog.h>

#include <iostream>

namespace qfw::helper {

HelperLog::HelperLog(std::string caller) : caller_(std::move(caller)) {
  ::openlog("qfwupdate-helper", LOG_PID, LOG_AUTHPRIV);
}

HelperLog::~HelperLog() { ::closelog(); }

void HelperLog::Write(std::string_view text) {
  std::cerr << "qfwupdate-helper: " << text << "\n" << std::flush;
  const std::string line = std::string(text) + " (for " + caller_ + ")";
  ::syslog(LOG_NOTICE, "%s", line.c_str());
}

}  // namespace qfw::helper
