/*
 * Shows and hides the busy panel over its parent, registering its picture with the shared
 * animation while it is active.
 */
#include "console/gui/widgets/ExecutingPanel.h"

#include <QCoreApplication>
#include <QLabel>

#include "console/gui/widgets/Animation.h"

namespace console::gui {

TExecutingPanel::TExecutingPanel(QWidget* Parent) : QFrame(Parent) {
  setObjectName(QStringLiteral("ExecutingPanel"));
  setFixedSize(210, 50);
  setStyleSheet(QStringLiteral("#ExecutingPanel { background: white; border: 1px solid rgb(192,192,192); }"));
  FPaintBox = new TPaintBox(this);
  FPaintBox->move(8, 8);
  FLabel = new QLabel(this);
  FLabel->setObjectName(QStringLiteral("ExecutingLabel"));
  FLabel->setGeometry(56, 18, 150, 16);
  FLabel->setStyleSheet(QStringLiteral("color: rgb(128,128,128); background: transparent;"));
  hide();
}

// Unregisters the picture and hides the panel if it is still active.
TExecutingPanel::~TExecutingPanel() { SetActive(false); }

void TExecutingPanel::SetActive(bool Value) {
  // Repeating the current state returns early, so neither registration nor processEvents happen
  // twice.
  if (Value == FActive) return;
  FActive = Value;
  if (Value) {
    QWidget* parent = parentWidget();
    // Integer division truncates toward zero, so a narrow parent gives a negative left.
    move((parent->width() - width()) / 2, (parent->height() - height()) / 2 + FTopOffset);
    FLabel->setText(FMessage);
    raise();
    InProgressThread().AddPaintBox(FPaintBox);
  } else {
    InProgressThread().RemovePaintBox(FPaintBox);
  }
  setVisible(Value);
  // Runs the pending events so the panel is drawn before the caller's slow call blocks the UI
  // thread.
  QCoreApplication::processEvents();
}

}  // namespace console::gui
