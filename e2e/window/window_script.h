#pragma once
// Takes the user's steps on a running window: clicks YES, waits for what
// the window is to show, accepts every message box at once (as a user
// reading it would, only faster), and prints each change of the window's
// visible texts and each udev device event, stamped with the
// monotonic clock in seconds, so that a log of the device's side can be
// laid beside it.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/window/driver_options.h"
#include "platform/udev_monitor.h"

namespace qfw {
class TQ61xFwTool;
}

namespace qfw::e2e {

class WindowScript {
 public:
  // listenToUdev: watch udev's device events too (real devices only).
  WindowScript(TQ61xFwTool& window, std::ostream& out, bool listenToUdev);
  ~WindowScript();
  WindowScript(const WindowScript&) = delete;
  WindowScript& operator=(const WindowScript&) = delete;

  // Shows the window and takes the steps; 0 when all were taken, else 1.
  int Run(const std::vector<DriverStep>& steps, std::chrono::seconds wait);

 private:
  bool Shows(WindowState state) const;
  // Runs the event loop until condition holds (true) or timeout (false).
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  void Look();
  void AcceptMessageBox();
  void ReportTexts();
  void DrainUdev();
  std::ostream& Stamped();

  TQ61xFwTool& window_;
  std::ostream& out_;
  std::string shown_;
  QTimer watch_;
  std::unique_ptr<UdevMonitor> udev_;
  std::unique_ptr<QSocketNotifier> udevNotifier_;
};

}  // namespace qfw::e2e
