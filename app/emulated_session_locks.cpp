/*
 * Builds the prefix, one per user and scenario file, that EmulatedSessionLocks puts in front of
 * every lock key before it passes the key to the wrapped locks.
 */
#include "app/emulated_session_locks.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace qfw {
namespace {

// FNV-1a, 64 bits: a short stable name for a path, not a secret.
std::uint64_t NameHash(const std::string& text) {
  constexpr std::uint64_t kOffset = 14695981039346656037ULL;
  constexpr std::uint64_t kPrime = 1099511628211ULL;
  std::uint64_t hash = kOffset;
  for (const char c : text) {
    // Each byte is taken as unsigned, so the hash does not depend on whether char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= kPrime;
  }
  return hash;
}

}  // namespace

std::string EmulatedSessionPrefix(const std::filesystem::path& scenario, unsigned uid) {
  std::error_code error;
  // Resolving the path lets two spellings of one scenario file share a prefix; absolute is the
  // fallback when resolving fails.
  std::filesystem::path file = std::filesystem::weakly_canonical(scenario, error);
  if (error) file = std::filesystem::absolute(scenario, error);
  std::array<char, 17> hex{};
  // Zero padding keeps the hash at 16 hex digits, which fill the 17-char buffer along with the
  // terminator.
  std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(NameHash(file.string())));
  return "emulated-u" + std::to_string(uid) + "-" + hex.data() + "-";
}

EmulatedSessionLocks::EmulatedSessionLocks(BridgeLocks& inner, const std::filesystem::path& scenario)
    : inner_(inner), prefix_(EmulatedSessionPrefix(scenario, static_cast<unsigned>(::getuid()))) {}

}  // namespace qfw
