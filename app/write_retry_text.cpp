/*
 * Builds the status text shown before a write is retried: what failed last, then which attempt
 * comes next of how many.
 */
#include "app/write_retry_text.h"

#include <array>
#include <cstdio>

namespace qfw {
namespace {

std::string WhatFailed(const WriteRetry& retry) {
  switch (retry.failure) {
    case AttemptFailure::Write:
      return "a write request failed";
    case AttemptFailure::ReadBack:
      return "the read-back for the verification failed";
    case AttemptFailure::Compare:
      // Compare leaves the switch to name the first differing address, padded to four hex digits:
      // 0x1A2 shows as 0x01A2.
      break;
  }
  std::array<char, 16> address{};
  std::snprintf(address.data(), address.size(), "0x%04X", retry.firstDifference);
  return std::string("verification failed at ") + address.data();
}

}  // namespace

std::string WriteRetryText(const WriteRetry& retry) {
  return WhatFailed(retry) + "; writing again (attempt " + std::to_string(retry.nextAttempt) + " of " +
         std::to_string(retry.attempts) + ")";
}

}  // namespace qfw
