/*
 * Builds the closing dialog: a white band with the busy animation and the title, a one-column list
 * of the tasks still awaited, and a Cancel button. The animation's paint box is registered with
 * the in-progress thread when the dialog is shown. It is removed in done, which every ending
 * passes through (Cancel, reject and CloseNothingLeft), and done also clears FWaiting.
 */
#include "console/gui/frame/WaitForCloseForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/gui/widgets/Animation.h"
#include "console/gui/widgets/Messages.h"

namespace console::gui {

TWaitForCloseForm::TWaitForCloseForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("WaitForCloseForm"));
  setWindowTitle(msg::kClosingCaption);
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint | Qt::WindowTitleHint);
  resize(428, 293);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  auto* band = new QWidget(this);
  band->setAutoFillBackground(true);
  band->setStyleSheet(QStringLiteral("background: white;"));
  band->setFixedHeight(52);
  FImageExecuting = new TPaintBox(band);
  FImageExecuting->setObjectName(QStringLiteral("ImageExecuting"));
  FImageExecuting->move(10, 10);
  FLabelTitle = new QLabel(band);
  FLabelTitle->setObjectName(QStringLiteral("LabelTitle"));
  QString title = msg::kClosingLabel;
  // The product-name marker is found case-insensitively and replaced with the application title.
  title.replace(msg::kProductNameMarker, msg::kApplicationTitle, Qt::CaseInsensitive);
  FLabelTitle->setText(title);
  // The label starts at x = 56, right of the animation placed at 10, and ends 8 short of the
  // 428-wide dialog: 428 − 56 − 8 = 364 wide.
  FLabelTitle->setGeometry(56, 8, 428 - 56 - 8, 36);
  FLabelTitle->setWordWrap(true);
  layout->addWidget(band);
  FGridViewProgress = new QTreeWidget(this);
  FGridViewProgress->setObjectName(QStringLiteral("GridViewProgress"));
  FGridViewProgress->setRootIsDecorated(false);
  FGridViewProgress->setHeaderLabels({msg::kTaskColumn});
  FGridViewProgress->header()->resizeSection(0, 400);
  // Selected rows keep the normal text color, so selecting a task does not restyle its text.
  FGridViewProgress->setStyleSheet(QStringLiteral("QTreeView::item:selected { color: palette(text); }"));
  auto* grid = new QHBoxLayout();
  grid->setContentsMargins(8, 0, 8, 0);
  grid->addWidget(FGridViewProgress);
  layout->addLayout(grid);
  FCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  FCancel->setObjectName(QStringLiteral("btnCancel"));
  // Cancel gives kStayOpen, the same result as Esc or the close box through reject.
  connect(FCancel, &QPushButton::clicked, this, [this] { done(kStayOpen); });
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(FCancel);
  buttons->setContentsMargins(8, 0, 8, 0);
  layout->addLayout(buttons);
}

void TWaitForCloseForm::ClearTasks() { FGridViewProgress->clear(); }
void TWaitForCloseForm::AddTask(const QString& Title) { new QTreeWidgetItem(FGridViewProgress, {Title}); }
int TWaitForCloseForm::TaskCount() const { return FGridViewProgress->topLevelItemCount(); }

QStringList TWaitForCloseForm::Tasks() const {
  QStringList tasks;
  for (int i = 0; i < TaskCount(); ++i) tasks << FGridViewProgress->topLevelItem(i)->text(0);
  return tasks;
}

void TWaitForCloseForm::CloseNothingLeft() { done(kNothingLeft); }

void TWaitForCloseForm::showEvent(QShowEvent* Event) {
  InProgressThread().AddPaintBox(FImageExecuting);
  QDialog::showEvent(Event);
}

void TWaitForCloseForm::done(int Result) {
  // FWaiting is cleared and the paint box released before QDialog::done ends the modal run and
  // returns Result to exec.
  FWaiting = false;
  InProgressThread().RemovePaintBox(FImageExecuting);
  QDialog::done(Result);
}

}  // namespace console::gui
