// The workflow's view operations on the real widgets.

#include "app/window/qt_window_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/window/window_controls.h"

namespace qfw {
namespace {

// Members are built in declaration order, so window_ exists before controls_ creates its widgets
// on it, and both exist before view_ takes them; reordering these fields would hand a control or
// the view an unbuilt object.
class QtWindowViewTest : public testing::Test {
 protected:
  // Each test starts from the window font and the fixed client size, which the label geometry and
  // window height checks below compare against.
  void SetUp() override {
    window_.setFont(FontFor(kWindowFont));
    window_.setFixedSize(kClientWidth, kClientHeight);
  }

  QWidget window_;
  WindowControls controls_{window_};
  QtWindowView view_{window_, controls_};
};

// The view's visibility is each control's own setting, not Qt's on-screen state: the window is
// still unshown here, yet devLable reads visible, and A1ChipCheck reads visible while its parent
// RdPanel is hidden.
TEST_F(QtWindowViewTest, VisibilityIsTheControlsOwnAlsoInsideTheHiddenPanel) {
  EXPECT_TRUE(view_.IsVisible(Control::devLable));
  EXPECT_FALSE(view_.IsVisible(Control::ExtBtn));
  // The panel is hidden, its children are not.
  EXPECT_FALSE(view_.IsVisible(Control::RdPanel));
  EXPECT_TRUE(view_.IsVisible(Control::A1ChipCheck));
  view_.SetVisible(Control::A1ChipCheck, false);
  EXPECT_FALSE(view_.IsVisible(Control::A1ChipCheck));

  view_.SetVisible(Control::ExtBtn, true);
  EXPECT_TRUE(view_.IsVisible(Control::ExtBtn));
  // Only once the window is shown does Qt's own isVisible, which also depends on every ancestor,
  // agree with what the view set.
  window_.show();
  EXPECT_TRUE(controls_.Widget("ExtBtn")->isVisible());
  EXPECT_FALSE(controls_.Widget("replugLable1")->isVisible());
}

// A labelled edit has its caption as a separate widget, so SetVisible has to show and hide the
// caption together with the edit.
TEST_F(QtWindowViewTest, ALabelledEditShowsAndHidesWithItsCaption) {
  const ControlWidgets& status = controls_.Get("StatusEdit");
  view_.SetVisible(Control::StatusEdit, true);
  EXPECT_FALSE(status.editLabel->isHidden());
  view_.SetVisible(Control::StatusEdit, false);
  EXPECT_TRUE(status.editLabel->isHidden());
  EXPECT_FALSE(view_.IsVisible(Control::StatusEdit));
}

TEST_F(QtWindowViewTest, EnabledState) {
  EXPECT_FALSE(view_.IsEnabled(Control::UpdateBtn));
  view_.SetEnabled(Control::UpdateBtn, true);
  EXPECT_TRUE(view_.IsEnabled(Control::UpdateBtn));
  view_.SetEnabled(Control::EraseButton, false);
  EXPECT_FALSE(view_.IsEnabled(Control::EraseButton));
  EXPECT_FALSE(controls_.Widget("EraseButton")->isEnabled());
}

// The cases span a label, a button, two edits and the size list, and leading spaces must come back
// unchanged from each of them.
TEST_F(QtWindowViewTest, TextsOfEveryKindKeepTheirSpaces) {
  struct Case {
    Control control;
    const char* text;
  };
  const Case cases[] = {
      {Control::devLable, "               The chip already updated!!"},
      {Control::ExtBtn, "EXIT"},
      {Control::StatusEdit, "Not Quorell Chip!!"},
      {Control::FwFilenameEdit, "/tmp/fw.bin"},
      {Control::FwSizeCheck, "   1MB"},
  };
  for (const auto& c : cases) {
    view_.SetText(c.control, c.text);
    EXPECT_EQ(view_.Text(c.control), c.text);
  }
}

// SetText on a label keeps its position and height but widens it to at least the pixel width of
// the new text in its own font.
TEST_F(QtWindowViewTest, ALabelSizesItselfToItsNewCaptionInItsPlace) {
  auto* label = controls_.As<QLabel>("replugLable1");
  view_.SetText(Control::replugLable1, "Please wait device re-attached!");
  EXPECT_EQ(label->pos(), QPoint(72, 16));
  EXPECT_EQ(label->height(), 22);
  EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
}

// WindowText is not a fixed colour: it puts back whatever the application palette holds.
TEST_F(QtWindowViewTest, TextColours) {
  const QWidget* label = controls_.Widget("devLable");
  view_.SetTextColour(Control::devLable, TextColour::Red);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  view_.SetTextColour(Control::devLable, TextColour::Black);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
  view_.SetTextColour(Control::devLable, TextColour::WindowText);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::WindowText));
}

// Asking a control that is not a check box whether it is checked gives false rather than failing.
TEST_F(QtWindowViewTest, CheckBoxes) {
  EXPECT_FALSE(view_.IsChecked(Control::RdCheckBox));
  controls_.As<QAbstractButton>("RdCheckBox")->setChecked(true);
  EXPECT_TRUE(view_.IsChecked(Control::RdCheckBox));
  EXPECT_FALSE(view_.IsChecked(Control::devLable)) << "not a check box";
}

TEST_F(QtWindowViewTest, ProgressPosition) {
  view_.SetProgressPosition(20);
  EXPECT_EQ(view_.ProgressPosition(), 20);
  EXPECT_EQ(controls_.As<QProgressBar>("FwUpdatBar")->value(), 20);
}

// -1 means no selection; Text of the list is the selected item's text, and clearing the list drops
// the selection back to -1.
TEST_F(QtWindowViewTest, DeviceListAppendingLeavesTheSelectionAlone) {
  EXPECT_EQ(view_.SelectedDeviceListItem(), -1);
  view_.AppendDeviceListItem("<<USB>> Quorell QRS642 Bridge");
  view_.AppendDeviceListItem("<<USB>> Quorell QRS641 Bridge");
  EXPECT_EQ(view_.DeviceListCount(), 2);
  EXPECT_EQ(view_.SelectedDeviceListItem(), -1);
  view_.SelectDeviceListItem(1);
  EXPECT_EQ(view_.SelectedDeviceListItem(), 1);
  EXPECT_EQ(view_.Text(Control::DeviceList), "<<USB>> Quorell QRS641 Bridge");
  view_.ClearDeviceList();
  EXPECT_EQ(view_.DeviceListCount(), 0);
  EXPECT_EQ(view_.SelectedDeviceListItem(), -1);
}

// The delta is signed: shrinking by kDeveloperPanelHeight leaves 100, so the client height is the
// panel height plus 100, and equal minimum and maximum sizes keep the window fixed after each
// change.
TEST_F(QtWindowViewTest, WindowHeightGrowsAndShrinksByTheDeltaAndStaysFixed) {
  view_.ChangeWindowHeight(-kDeveloperPanelHeight);
  EXPECT_EQ(window_.size(), QSize(kClientWidth, 100));
  EXPECT_EQ(window_.minimumSize(), window_.maximumSize());
  view_.ChangeWindowHeight(kDeveloperPanelHeight);
  EXPECT_EQ(window_.size(), QSize(kClientWidth, kClientHeight));
}

}  // namespace
}  // namespace qfw
