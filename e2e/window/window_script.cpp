/*
 * Drives the window through Qt's event loop. The watch_ timer fires every 10 ms to accept any
 * modal message box and print the texts if they changed. Run pumps events inside WaitFor while it
 * waits for a state. A socket notifier drains udev events as they arrive. Every line goes through
 * Stamped, which prefixes the steady clock's seconds, and shown_ keeps the last printed texts so
 * that each change is printed once.
 */
#include "e2e/window/window_script.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/window/fw_tool_window.h"
#include "app/window/visible_texts.h"
#include "app/window/window_controls.h"
#include "device/device_events.h"

namespace qfw::e2e {
namespace {

using namespace std::chrono_literals;

// How often the driver looks for a message box and for a change of the
// window's texts.
constexpr auto kLookInterval = 10ms;

// The window's texts as the user is to read them, letter for letter.
constexpr std::string_view kPromptText = "Click 'Yes' to proceed with the firmware update";
// The leading spaces belong to the label's text; Shows compares exactly, so they must stay as they
// are.
constexpr std::string_view kAlreadyUpdatedText = "               The chip already updated!!";
constexpr std::string_view kNoDeviceText = "                 No device found!!";

// Microseconds since the steady clock's epoch, printed with three decimals: 12345678 us becomes
// "12.346".
std::string Seconds(std::chrono::steady_clock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch());
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.3f", static_cast<double>(since.count()) / 1e6);
  return text.data();
}

// The pointer points into texts and is valid only as long as that vector lives.
const VisibleText* Find(const std::vector<VisibleText>& texts, std::string_view name) {
  const auto it = std::ranges::find(texts, name, &VisibleText::name);
  return it != texts.end() ? &*it : nullptr;
}

std::string_view EventName(std::uint32_t code) {
  switch (code) {
    case kDeviceArrival:
      return "arrival";
    case kDeviceRemoveComplete:
      return "removal";
    default:
      return "other";
  }
}

}  // namespace

// The timer is started before udev is set up, so message boxes are still accepted when udev is not
// watched or cannot be opened. A failed open is logged, and the driver goes on without device
// events.
WindowScript::WindowScript(TQ61xFwTool& window, std::ostream& out, bool listenToUdev) : window_(window), out_(out) {
  QObject::connect(&watch_, &QTimer::timeout, [this] { Look(); });
  watch_.start(kLookInterval);
  if (!listenToUdev) return;
  std::string error;
  udev_ = UdevMonitor::Open(error);
  if (!udev_) {
    Stamped() << "no udev monitor: " << error << "\n" << std::flush;
    return;
  }
  Stamped() << "udev daemon " << (UdevMonitor::DaemonRuns() ? "runs" : "does not run") << "\n" << std::flush;
  udevNotifier_ = std::make_unique<QSocketNotifier>(udev_->Fd(), QSocketNotifier::Read);
  QObject::connect(udevNotifier_.get(), &QSocketNotifier::activated, [this] { DrainUdev(); });
}

WindowScript::~WindowScript() = default;

std::ostream& WindowScript::Stamped() { return out_ << Seconds(std::chrono::steady_clock::now()) << " "; }

int WindowScript::Run(const std::vector<DriverStep>& steps, std::chrono::seconds wait) {
  window_.show();
  // The result is not checked: after 2 s the steps run whether or not the window was exposed.
  WaitFor([this] { return window_.windowHandle() != nullptr && window_.windowHandle()->isExposed(); }, 2s);
  ReportTexts();
  for (const DriverStep& step : steps) {
    if (step.pressYes) {
      auto* const yes = window_.Controls().As<QPushButton>("EraseButton");
      // A YES that is hidden or disabled ends the run with 1 at once, with no wait.
      if (!yes->isVisible() || !yes->isEnabled()) {
        Stamped() << "FAILED: YES is not there to click\n" << std::flush;
        return 1;
      }
      Stamped() << "clicking YES\n" << std::flush;
      // The run goes on inside the click, up to its message box.
      yes->click();
      // Records what the click left on screen before the next step.
      ReportTexts();
      continue;
    }
    Stamped() << "waiting for " << StateName(step.state) << "\n" << std::flush;
    if (!WaitFor([&] { return Shows(step.state); }, wait)) {
      Stamped() << "FAILED: the window did not show " << StateName(step.state) << " within " << wait.count()
                << " s\n"
                << std::flush;
      return 1;
    }
    Stamped() << "shows " << StateName(step.state) << "\n" << std::flush;
  }
  window_.close();
  return 0;
}

// Needs the "devLable" text to be visible. Prompt also needs EraseButton to be visible and
// enabled, so a prompt whose button is greyed out does not count.
bool WindowScript::Shows(WindowState state) const {
  const std::vector<VisibleText> texts = VisibleTexts(window_, window_.Controls());
  const VisibleText* const label = Find(texts, "devLable");
  if (label == nullptr) return false;
  switch (state) {
    case WindowState::Prompt:
      return label->text == kPromptText && Find(texts, "EraseButton") != nullptr &&
             window_.Controls().As<QPushButton>("EraseButton")->isEnabled();
    case WindowState::Updated:
      return label->text == kAlreadyUpdatedText;
    case WindowState::NoDevice:
      return label->text == kNoDeviceText;
  }
  return false;
}

// The condition is checked before the deadline on each pass, so a state that holds when time runs
// out still counts. processEvents blocks until some event arrives; the 10 ms watch_ timer and the
// deadline's own timeout make sure it wakes up.
bool WindowScript::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(timeout);
  while (!condition()) {
    if (!deadline.isActive()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ReportTexts();
  }
  return true;
}

void WindowScript::Look() {
  AcceptMessageBox();
  ReportTexts();
}

// The texts are reported before the box is accepted, so the log shows the window as it was behind
// the box.
void WindowScript::AcceptMessageBox() {
  auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr) return;
  ReportTexts();
  Stamped() << "message box \"" << box->windowTitle().toStdString() << "\": \"" << box->text().toStdString()
            << "\" (accepted)\n"
            << std::flush;
  box->accept();
}

// Prints only when the formatted texts differ from the last texts printed.
void WindowScript::ReportTexts() {
  std::string now = FormatVisibleTexts(VisibleTexts(window_, window_.Controls()));
  if (now == shown_) return;
  shown_ = std::move(now);
  Stamped() << "window shows:\n" << shown_ << std::flush;
}

// Reads until ReadEvent comes back empty, so one notifier activation empties every event that is
// queued.
void WindowScript::DrainUdev() {
  while (const auto event = udev_->ReadEvent()) {
    Stamped() << "udev event " << EventName(event->code) << "\n" << std::flush;
  }
}

}  // namespace qfw::e2e
