#include "app/window/fw_tool_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <array>

#include "app/window/qt_timer_service.h"

namespace qfw {
namespace {

constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The window itself as designed, before its controls are built on it (they
// take its font).
QWidget& PrepareWindow(QWidget& window) {
  window.setObjectName(ToQString(kWindowObjectName));
  window.setWindowTitle(ToQString(kWindowCaption));
  window.setFont(FontFor(kWindowFont));
  window.setFixedSize(kClientWidth, kClientHeight);
  return window;
}

// The buttons that leave without changing anything, in the order Escape
// looks for a visible, enabled one.
constexpr std::array<std::string_view, 2> kWayOutButtons{"ExitBtn", "ExtBtn"};

// The running program's folder, where the panel's file dialog first opens.
std::string ProgramDirectory() { return QCoreApplication::applicationDirPath().toStdString() + "/"; }

}  // namespace

TQ61xFwTool::TQ61xFwTool(const Context& context, DeviceDiscovery& discovery, TimerService* timers,
                         FileDialog* dialog, const WorkflowSafety& safety, FirstScanTiming firstScan)
    : QWidget(nullptr, kWindowFlags), controls_(PrepareWindow(*this)), view_(*this, controls_), panel_(controls_) {
  if (!timers) {
    ownTimers_ = std::make_unique<QtTimerService>([this](int id) { TimerExpired(id); });
    timers = ownTimers_.get();
  }
  if (!dialog) {
    ownDialog_ = std::make_unique<QtFileDialog>(*this);
    dialog = ownDialog_.get();
  }
  workflow_ = std::make_unique<FwToolWorkflow>(context, discovery, view_, *timers);
  workflow_->UsePanel(panel_, *dialog, ProgramDirectory());
  workflow_->UseSafety(safety);
  if (firstScan == FirstScanTiming::AtConstruction) {
    workflow_->Construct();
    if (QAbstractButton* wayOut = VisibleWayOut()) wayOut->setFocus();
  } else {
    workflow_->ConstructBeforeScan();
    firstScanPending_ = true;
  }
  ConnectEvents();
  CentreOnScreen();
}

TQ61xFwTool::~TQ61xFwTool() {
  // Closing has done this already, unless the window goes without closing.
  // Leaving the vendor mode is a courtesy to the devices; a failure to do
  // so must not end the program from a destructor.
  try {
    workflow_->Destroy();
  } catch (...) {
  }
}

void TQ61xFwTool::ConnectEvents() {
  ConnectClick("EraseButton", &FwToolWorkflow::EraseButtonClick);
  ConnectClick("ExitBtn", &FwToolWorkflow::ExitBtnClick);
  ConnectClick("ExtBtn", &FwToolWorkflow::ExitBtnClick);
  ConnectClick("RefreshBtn", &FwToolWorkflow::RefreshBtnClick);
  ConnectClick("RdCheckBox", &FwToolWorkflow::RdCheckBoxClick);
  // The lists change by the user's choice only; the file name field on any
  // change of its text, its own or the program's.
  const auto refreshDetails = [this] { Handle(&FwToolWorkflow::UpdateBtnCheck); };
  connect(controls_.As<QComboBox>("DeviceList"), &QComboBox::activated, this, refreshDetails);
  connect(controls_.As<QComboBox>("FlashTypeList"), &QComboBox::activated, this, refreshDetails);
  connect(controls_.As<QLineEdit>("FwFilenameEdit"), &QLineEdit::textChanged, this, refreshDetails);
  ConnectPanelEvents();
}

void TQ61xFwTool::ConnectClick(std::string_view button, Handler handler) {
  connect(controls_.As<QAbstractButton>(button), &QAbstractButton::clicked, this, [this, handler] { Handle(handler); });
}

void TQ61xFwTool::ConnectPanelEvents() {
  ConnectClick("LoadBtn", &FwToolWorkflow::LoadBtnClick);
  ConnectClick("BackupBtn", &FwToolWorkflow::BackupBtnClick);
  ConnectClick("UpdateBtn", &FwToolWorkflow::UpdateBtnClick);
  // The two exclusive boxes run their handler on every change of state, the
  // user's click or the handler clearing the other box.
  for (const std::string_view name : {"EraseOnlyCheck", "BackupFWCheckBox"}) {
    const int tag = controls_.Get(name).layout->tag;
    connect(controls_.As<QAbstractButton>(name), &QAbstractButton::toggled, this,
            [this, tag] { Handle([tag](FwToolWorkflow& w) { w.EraseOnlyCheckClick(tag); }); });
  }
  // The size lists change by a choice or by typing in their edit fields.
  const auto onChange = [this](std::string_view name, Handler handler) {
    auto* list = controls_.As<QComboBox>(name);
    const auto run = [this, handler] { Handle(handler); };
    connect(list, &QComboBox::currentIndexChanged, this, run);
    connect(list, &QComboBox::editTextChanged, this, run);
  };
  onChange("FwSizeCheck", &FwToolWorkflow::FwSizeCheckChange);
  onChange("FwPgSizeCheck", &FwToolWorkflow::FwPgSizeCheckChange);
}

void TQ61xFwTool::Handle(const std::function<void(FwToolWorkflow&)>& handler) {
  if (!onError_) {
    handler(*workflow_);
    return;
  }
  try {
    handler(*workflow_);
  } catch (const std::exception& error) {
    onError_(error.what());
  } catch (...) {
    onError_("unknown error");
  }
}

void TQ61xFwTool::Handle(Handler handler) {
  Handle([handler](FwToolWorkflow& w) { (w.*handler)(); });
}

void TQ61xFwTool::CentreOnScreen() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TQ61xFwTool::DeviceChanged(std::uint32_t code) {
  QMetaObject::invokeMethod(
      this, [this, code] { Handle([code](FwToolWorkflow& w) { w.WMDeviceChange(code); }); }, Qt::QueuedConnection);
}

void TQ61xFwTool::TimerExpired(int id) {
  Handle([id](FwToolWorkflow& w) { w.WMTimer(id); });
}

void TQ61xFwTool::StartFirstScan() {
  if (!firstScanPending_) return;
  firstScanPending_ = false;
  Handle(&FwToolWorkflow::FirstScan);
  if (QAbstractButton* wayOut = VisibleWayOut()) wayOut->setFocus();
}

void TQ61xFwTool::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (firstScanPending_) QTimer::singleShot(kFirstScanAtLatestMs, this, [this] { StartFirstScan(); });
}

// The first paint is on its way to the screen once this returns: the scan
// follows on the event loop, after it.
void TQ61xFwTool::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (firstScanPending_) QTimer::singleShot(0, this, [this] { StartFirstScan(); });
}

void TQ61xFwTool::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  if (QAbstractButton* wayOut = VisibleWayOut()) wayOut->click();
}

QAbstractButton* TQ61xFwTool::VisibleWayOut() const {
  for (const std::string_view name : kWayOutButtons) {
    auto* button = controls_.As<QAbstractButton>(name);
    if (!button->isHidden() && button->isEnabled()) return button;
  }
  return nullptr;
}

void TQ61xFwTool::closeEvent(QCloseEvent* event) {
  if (!workflow_->RequestClose()) {
    // An operation is under way; the workflow closes the window after it.
    event->ignore();
    return;
  }
  Handle([](FwToolWorkflow& w) { w.Destroy(); });
  event->accept();
}

}  // namespace qfw
