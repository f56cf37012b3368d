/*
 * Prints the attached bridges as text, with no window. It loads the built-in image archive, or the
 * user's image when one is given, and sets up a device stack whose host parts do nothing visible:
 * no pump, no progress and no saved files. It reports each device that discovery finds, matches
 * each report against the archive and writes it to out. Returns 0 when the listing completes or no
 * device is found, and 1 when the helper had to be started or any device node refused access.
 */
#include "app/window/device_listing.h"

#include <iostream>

#include "app/archive_texts.h"
#include "app/device_images.h"
#include "app/device_report.h"
#include "app/device_stack.h"
#include "app/program_images.h"
#include "platform/access_advice.h"
#include "platform/console_message_box.h"
#include "platform/stderr_debug_output.h"
#include "platform/system_clock.h"
#include "resources/embedded_resources.h"

namespace qfw {

int ListDevices(const ProgramOptions& options, const std::optional<std::string>& imageFile, std::ostream& out) {
  const EmbeddedResources resources;
  const ProcessEnvironment environment = ReadProcessEnvironment();
  const ProgramImages images(resources, imageFile, ArchiveTrustOf(options.requireSigned, environment.pkiFolder));
  if (const auto warning = ArchiveWarning(images.File())) std::cerr << "qfwupdate: " << *warning << "\n";
  SystemClock clock;
  ConsoleMessageBox messages;
  StderrDebugOutput verboseOutput;
  NullDebugOutput quiet;
  // Only --verbose sends debug output to standard error; otherwise it goes to a sink that drops
  // it.
  DebugOutput& debug = options.verbose ? static_cast<DebugOutput&>(verboseOutput) : quiet;
  NullPump pump;
  NullProgress progress;
  NoFileStore files;  // the listing saves nothing
  DeviceStack stack(WindowDeviceOptions(options, environment), clock, debug);
  if (stack.StartHelperIfNeeded()) return 1;  // told on standard error, with what works instead
  const DeviceImages deviceImages(images.Resources(), stack.Emulated());
  Host host{clock, messages, debug, pump, progress, deviceImages, files};

  Transport transport(stack.Driver());
  const Context context{transport, host};

  auto reports = ReportDevices(context, stack.Discovery());
  // Finding no device is not a failure: the message is printed and the status is 0.
  if (reports.empty()) {
    out << "No available device!!!\n";
    return 0;
  }
  if (const auto release = ReleaseText(images.File())) out << *release << "\n";
  // A node the user may not open was not looked at: the listing is
  // incomplete, and that fails it, as in the terminal program.
  int status = 0;
  // The loop does not stop at a refused node, so every report and every piece of advice is printed
  // before the status is returned.
  for (auto& report : reports) {
    MatchArchive(report, images.File());
    out << FormatReport(report);
    if (report.openError == TransportError::AccessDenied) {
      out << AccessDeniedAdvice(report.path) << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace qfw
