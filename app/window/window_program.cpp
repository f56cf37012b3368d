#include "app/window/window_program.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "app/archive_texts.h"
#include "app/device_images.h"
#include "app/device_stack.h"
#include "app/disk_guard_settings.h"
#include "app/helper_block_device_claims.h"
#include "app/helper_command.h"
#include "app/state_folder.h"
#include "app/program_images.h"
#include "app/window/demo_run.h"
#include "app/window/display_check.h"
#include "app/window/fw_tool_window.h"
#include "app/window/hot_plug_sources.h"
#include "app/window/qt_host_services.h"
#include "app/window/window_controls.h"
#include "app/window/window_layout.h"
#include "platform/linux_file_store.h"
#include "platform/stderr_debug_output.h"
#include "platform/system_clock.h"
#include "resources/embedded_resources.h"

namespace qfw {
namespace {

QtMessageHandler previousHandler = nullptr;

// While the application object starts, a fatal toolkit message means that
// no display could be used: say so in our words before the program ends.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::cerr << UnusableDisplayMessage(message.toStdString()) << std::flush;
    std::_Exit(EXIT_FAILURE);
  }
  if (previousHandler) previousHandler(type, context, message);
}

class StartupGuard {
 public:
  StartupGuard() { previousHandler = qInstallMessageHandler(StartupMessageHandler); }
  ~StartupGuard() { qInstallMessageHandler(previousHandler); }
  StartupGuard(const StartupGuard&) = delete;
  StartupGuard& operator=(const StartupGuard&) = delete;
};

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
  const StartupGuard guard;
  auto application = std::make_unique<QApplication>(argc, argv);
  // The application's name (window class, desktop grouping). Not the
  // display name: Qt would append that to every window caption.
  QApplication::setApplicationName(ToQString(kApplicationTitle));
  return application;
}

// The error of a failed start-up or handler, as the application shows it.
void ShowError(const std::string& text, bool interactive) {
  std::cerr << "qfwupdate: " << text << "\n";
  if (interactive) {
    QMessageBox::critical(nullptr, ToQString(kApplicationTitle), ToQString(text));
  }
}

int RunWindow(const EntryOptions& options, InterruptionHold& stops, const std::function<void(int)>& raise,
              const WindowDriver& driver) {
  const EmbeddedResources resources;
  const ProcessEnvironment environment = ReadProcessEnvironment();
  // Before the devices: a bad file stops here.
  const ProgramImages images(resources, options.image,
                             ArchiveTrustOf(options.common.requireSigned, environment.pkiFolder));
  if (const auto warning = ArchiveWarning(images.File())) std::cerr << "qfwupdate: " << *warning << "\n";
  SystemClock clock;
  QtMessageBox windowMessages;
  DemoMessageBox demoMessages(options.demoDir.value_or(""), std::cout);
  MessageBox& messages = options.demoDir ? static_cast<MessageBox&>(demoMessages) : windowMessages;
  StderrDebugOutput verboseOutput;
  NullDebugOutput quiet;
  DebugOutput& debug = options.common.verbose ? static_cast<DebugOutput&>(verboseOutput) : quiet;
  QtPump pump;
  NullProgress progress;  // the window shows progress itself
  LinuxFileStore files;
  DeviceStackOptions deviceOptions = WindowDeviceOptions(options.common, environment);
  deviceOptions.deviceEventsSource = [&debug](const std::optional<std::string>& whyNone) {
    if (whyNone) {
      debug.Write("no hot-plug events (" + *whyNone +
                  "); devices plugged in later are not seen until the program starts again");
    }
  };
  // A helper that could not be started before the window is told in a box
  // below; one started later (a device plugged in afterwards) on stderr.
  bool beforeWindow = true;
  const auto toldLater = deviceOptions.helper.failed;
  deviceOptions.helper.failed = [&beforeWindow, toldLater](const std::string& failure) {
    if (!beforeWindow && toldLater) toldLater(failure);
  };
  DeviceStack stack(deviceOptions, clock, debug);
  // Before the window's first scan, so an authentication prompt comes
  // before the window does.
  if (const auto failure = stack.StartHelperIfNeeded()) {
    ShowError(HelperStartFailureText(*failure, "qfwupdate"), !options.demoDir);
    return EXIT_FAILURE;
  }
  beforeWindow = false;
  const DeviceImages deviceImages(images.Resources(), stack.Emulated());
  Host host{clock, messages, debug, pump, progress, deviceImages, files};

  Transport transport(stack.Driver());
  const Context context{transport, host};

  if (raise) stack.RaiseSignalsWith(raise);
  const auto ownBlockDevices = BlockDeviceClaimsOf(environment, stack.Emulated());
  HelperBlockDeviceClaims blockDevices(*ownBlockDevices, stack);
  const WorkflowSafety safety{.locking = &stack.Locking(),
                              .interruptions = &stops,
                              .stateDirectory = StateDirectory(environment.xdgStateHome, environment.home),
                              .blockDevices = ChecksDisks(environment, stack.Emulated()) ? &blockDevices : nullptr,
                              .mountRoots = MountRootsOf(environment),
                              .emulated = stack.Emulated()};
  // On screen first; the bridges are asked once it has been painted.
  TQ61xFwTool window(context, stack.Discovery(), nullptr, nullptr, safety, FirstScanTiming::AfterShown);
  window.Workflow().UseImageFile(images.File());
  if (const auto release = ReleaseText(images.File())) debug.Write("image: " + *release);
  window.SetErrorHandler([&](const std::string& text) {
    ShowError(text, !options.demoDir);
    QCoreApplication::exit(EXIT_FAILURE);
  });
  const HotPlugListener hotPlug(stack.Events(), [&window](std::uint32_t code) { window.DeviceChanged(code); });
  if (options.demoDir) {
    return RunDemo(window, *options.demoDir, std::cout);
  }
  if (driver) {
    window.StartFirstScan();  // a driver looks at the window as the first scan left it
    return driver(window);
  }
  window.show();
  const int status = QApplication::exec();
  return status != 0 ? status : window.Workflow().ExitCode();
}

}  // namespace

int RunWindowProgram(int& argc, char** argv, const EntryOptions& options, InterruptionHold& stops,
                     std::function<void(int signal)> raise, const WindowDriver& driver) {
  if (const auto message = MissingDisplayMessage(std::getenv)) {
    std::cerr << *message;
    return EXIT_FAILURE;
  }
  const auto application = StartApplication(argc, argv);
  try {
    return RunWindow(options, stops, raise, driver);
  } catch (const std::exception& error) {
    ShowError(error.what(), !options.demoDir);
  } catch (...) {
    ShowError("unknown error", !options.demoDir);
  }
  return EXIT_FAILURE;
}

}  // namespace qfw
