#pragma once
// The main window Q61xFwTool: the controls of the window layout on a fixed
// dialog-like window, the workflow behind them, and the window's timers.
// Device-change events reach it through DeviceChanged.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/workflow/fw_tool_workflow.h"
#include "app/window/qt_file_dialog.h"
#include "app/window/qt_panel_view.h"
#include "app/window/qt_window_view.h"
#include "app/window/window_controls.h"

class QAbstractButton;
class QCloseEvent;
class QKeyEvent;
class QPaintEvent;
class QShowEvent;

namespace qfw {

// When the window's first scan runs: while it is built (it is first shown
// with the scan's outcome), or once it has been painted on screen, so that
// bridges that take their time do not keep it from showing (and boxes
// opened by the scan appear over it).
enum class FirstScanTiming : bool { AtConstruction, AfterShown };

// At the latest this long after the window is shown, the first scan starts
// even when no paint has been seen.
inline constexpr int kFirstScanAtLatestMs = 300;

class TQ61xFwTool final : public QWidget {
 public:
  // Builds the window, runs the first scan (see FirstScanTiming) and shrinks the
  // window by the hidden developer panel. timers, when given, replaces the
  // window's own QTimers (tests fire them by hand through TimerExpired);
  // dialog, when given, replaces the developer panel's file dialog. Both
  // must outlive the window.
  TQ61xFwTool(const Context& context, DeviceDiscovery& discovery, TimerService* timers = nullptr,
              FileDialog* dialog = nullptr, const WorkflowSafety& safety = {},
              FirstScanTiming firstScan = FirstScanTiming::AtConstruction);
  ~TQ61xFwTool() override;
  TQ61xFwTool(const TQ61xFwTool&) = delete;
  TQ61xFwTool& operator=(const TQ61xFwTool&) = delete;

  // A device-change event; handled on the event loop, like any message.
  void DeviceChanged(std::uint32_t code);
  // A timer of the window expired.
  void TimerExpired(int id);
  // Runs the first scan now if it has not run yet.
  void StartFirstScan();

  // Where an exception that escapes an event handler goes. Without one it
  // propagates to whoever delivered the event.
  void SetErrorHandler(std::function<void(const std::string& message)> onError) { onError_ = std::move(onError); }

  const WindowControls& Controls() const { return controls_; }
  WindowView& View() { return view_; }
  FwToolWorkflow& Workflow() { return *workflow_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape answers NO, or EXIT where that is the window's way out.
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ConnectEvents();
  void ConnectPanelEvents();
  // An event handler of the workflow that takes no arguments.
  using Handler = void (FwToolWorkflow::*)();
  // A click of the button runs handler.
  void ConnectClick(std::string_view button, Handler handler);
  // Runs an event handler of the workflow.
  void Handle(const std::function<void(FwToolWorkflow&)>& handler);
  void Handle(Handler handler);
  void CentreOnScreen();
  // NO or EXIT, whichever the window shows now; none during an operation.
  QAbstractButton* VisibleWayOut() const;

  WindowControls controls_;
  QtWindowView view_;
  QtPanelView panel_;
  std::unique_ptr<TimerService> ownTimers_;
  std::unique_ptr<QtFileDialog> ownDialog_;
  std::unique_ptr<FwToolWorkflow> workflow_;
  std::function<void(const std::string&)> onError_;
  bool firstScanPending_ = false;
};

}  // namespace qfw
