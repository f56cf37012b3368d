// qfwupdate-helper: sends the bridge's own commands for qfwupdate and
// qfwupdate-cli, which start it through pkexec when the user may not open
// the bridge's node. It speaks the helper protocol on its standard input and
// output, serves only USB mass-storage nodes that sysfs shows at the moment
// of each request and only the bridge's commands, and ends when the program
// closes its end. It takes no options and reads no settings: nothing can
// widen what it serves.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "helper/fd_byte_stream.h"
#include "helper/helper_log.h"
#include "helper/helper_session.h"
#include "platform/linux_block_device_claims.h"
#include "platform/sg_pass_through.h"
#include "platform/sysfs_discovery.h"

namespace {

// pkexec names the user it runs the helper for; the log says it.
std::string Caller() {
  const char* uid = std::getenv("PKEXEC_UID");
  return uid != nullptr ? "uid " + std::string(uid) : "uid " + std::to_string(::getuid());
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::cerr << "qfwupdate-helper takes no options; qfwupdate and qfwupdate-cli start it through pkexec.\n";
    return 2;
  }
  if (::isatty(STDIN_FILENO) != 0) {
    std::cerr << "qfwupdate-helper talks with qfwupdate and qfwupdate-cli, which start it; it is not run by hand.\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);  // a client that has gone is a failed write
  // The terminal's Ctrl-C, Ctrl-Backslash and hang-up reach the helper too, which
  // shares the program's process group: the program decides whether to stop
  // (it finishes a firmware write first) and the helper ends when it
  // closes the connection, never in the middle of the program's work.
  for (const int stop : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP}) ::signal(stop, SIG_IGN);
  qfw::helper::HelperLog log(Caller());
  qfw::SgPassThrough device;
  qfw::SysfsDiscovery discovery("/sys", "/dev");
  qfw::LinuxBlockDeviceClaims claims("/dev");
  qfw::helper::HelperSession session(
      device, discovery, log,
      {.claims = &claims, .devicesOf = [&discovery](const std::string& path) { return discovery.BlockDevicesOf(path); }},
      [&discovery](const std::string& path) { return discovery.AttachmentOf(path); });
  qfw::helper::FdByteStream stream(STDIN_FILENO, STDOUT_FILENO);
  return qfw::helper::ServeStream(session, stream, log);
}
