// qfw-e2e-launcher: stands in for pkexec in the end-to-end guest, which has
// no polkit. Installed set-user-ID root there, it starts the one helper the
// guest installs, as root, with an empty environment (as pkexec leaves it,
// but for the caller's user id), and nothing else.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kHelper = "/usr/libexec/qfwupdate/qfwupdate-helper";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], kHelper) != 0) {
    std::fprintf(stderr, "qfw-e2e-launcher: starts %s only\n", kHelper);
    return 127;
  }
  const std::string caller = "PKEXEC_UID=" + std::to_string(::getuid());
  if (::setgid(0) != 0 || ::setuid(0) != 0) {
    std::perror("qfw-e2e-launcher: becoming root");
    return 127;
  }
  char* const helperArgv[] = {const_cast<char*>(kHelper), nullptr};
  char* const environment[] = {const_cast<char*>(caller.c_str()), const_cast<char*>("PATH=/bin:/sbin"), nullptr};
  ::execve(kHelper, helperArgv, environment);
  std::perror("qfw-e2e-launcher: starting the helper");
  return 127;
}
