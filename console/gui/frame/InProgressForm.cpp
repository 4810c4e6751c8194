/*
 * A top-level progress window for one task: a title band with an animated or outcome picture, a
 * progress panel, a list of steps with their state and detail, and Copy, Retry, Cancel and
 * Hide/Close buttons. A run goes through BeginTask, which clears the rows, then AddStep for each
 * step, then SetStepState and SetStepFigures from any thread, then EndTask, which derives the
 * outcome, the title and the buttons, and shows a popup if the window is hidden. State reports are
 * queued under FReportLock and drained by ApplyQueuedReports on the window's thread. The entry
 * points drain the queue first, so reports are applied in arrival order and before later figures
 * or the end. The owner window and the closing dialog are process-wide pointers shared by every
 * instance.
 */
#include "console/gui/frame/InProgressForm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "console/core/Messages.h"
#include "console/gui/widgets/Animation.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/PopForm.h"
#include "console/gui/widgets/UiThread.h"

namespace console::gui {
namespace {

// colDetail is hidden; its text reaches the user only through the detail pane.
enum TColumn { colGraph = 0, colDescription = 1, colStatus = 2, colDetail = 3 };
// The step state is stored as an int on the status cell. Rows and SetStepFigures read the state
// from here, not from the shown text.
constexpr int kStateRole = Qt::UserRole + 1;

// A function-local static shared by all progress windows. The QPointer reads as null once the
// widget it tracks is destroyed.
QPointer<QWidget>& OwnerWindow() {
  static QPointer<QWidget> window;
  return window;
}

// While this dialog is visible, EndTask shows no popup.
QPointer<QWidget>& ClosingDialog() {
  static QPointer<QWidget> dialog;
  return dialog;
}

// -1 stands for a state without a picture, such as pending, and ApplyStepState turns it into an
// empty icon.
int StatePicture(jobs::TProgressState State) {
  switch (State) {
    case jobs::psInProgress: return kStatePictureInProgress;
    case jobs::psSuccessful: return kStatePictureSuccessful;
    case jobs::psFailed: return kStatePictureFailed;
    case jobs::psCanceled: return kStatePictureCanceled;
    default: return -1;
  }
}

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

}  // namespace

// Holds the task by reference and has no parent widget, so it is its own top-level window.
// WA_QuitOnClose is off, so closing it does not on its own end the application.
TInProgressForm::TInProgressForm(jobs::TBaseInfo& Task) : QWidget(nullptr), FBaseInfo(Task) {
  setObjectName(QStringLiteral("InProgressForm"));
  setWindowTitle(msg::kInProgressCaption);
  // Above the main window (its transient child, see showEvent), not above other programs.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(480, 400);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("TitleBand"));
  band->setFixedHeight(52);
  band->setStyleSheet(QStringLiteral("#TitleBand { background: white; border-bottom: 3px groove palette(mid); }"));
  FImageExecuting = new TPaintBox(band);
  FImageExecuting->setObjectName(QStringLiteral("ImageExecuting"));
  FImageExecuting->move(10, 10);
  // Draws the outcome from FCanceled and FSucceeded. A cancel with no failed step gets the rows'
  // canceled picture scaled to 32x32; otherwise it draws the success or failure picture.
  FImageExecuting->OnPaint = [this](QPainter& Painter) {
    if (FCanceled && FSucceeded) {
      // no 32-pixel stopped picture: the rows' one, drawn at the header's size
      Painter.drawPixmap(QRect(0, 0, 32, 32), CommonResources().ImageListInProgress.Image(kStatePictureCanceled));
      return;
    }
    CommonResources().cxImageListInfo32.Draw(Painter, 0, 0, FSucceeded ? kInfoSuccess : kInfoFailure);
  };
  FLabelTitle = new QLabel(band);
  FLabelTitle->setObjectName(QStringLiteral("LabelTitle"));
  QFont titleFont = FLabelTitle->font();
  titleFont.setPixelSize(15);
  FLabelTitle->setFont(titleFont);
  auto* bandLayout = new QHBoxLayout(band);
  // The 56-px left margin leaves room for the 32-px picture placed at x = 10.
  bandLayout->setContentsMargins(56, 0, 8, 0);
  bandLayout->addWidget(FLabelTitle);
  layout->addWidget(band);

  FPanelProgress = new QWidget(this);
  FPanelProgress->setObjectName(QStringLiteral("PanelProgress"));
  auto* progressLayout = new QVBoxLayout(FPanelProgress);
  progressLayout->setContentsMargins(8, 8, 8, 0);
  progressLayout->setSpacing(4);
  FProgressBar = new QProgressBar(FPanelProgress);
  FProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  FProgressBar->setTextVisible(true);
  FLabelProgress = new QLabel(FPanelProgress);
  FLabelProgress->setObjectName(QStringLiteral("LabelProgress"));
  progressLayout->addWidget(FProgressBar);
  progressLayout->addWidget(FLabelProgress);
  // Hidden until figures arrive for a running step.
  FPanelProgress->hide();
  layout->addWidget(FPanelProgress);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setHandleWidth(7);
  FGridViewProgress = new QTreeWidget(splitter);
  FGridViewProgress->setObjectName(QStringLiteral("GridViewProgress"));
  FGridViewProgress->setRootIsDecorated(false);
  FGridViewProgress->setColumnCount(4);
  FGridViewProgress->setHeaderLabels({QString(), QStringLiteral("Description"), QStringLiteral("Status"),
                                      QStringLiteral("Detail")});
  FGridViewProgress->setColumnHidden(colDetail, true);
  FGridViewProgress->header()->setSectionsMovable(false);
  FGridViewProgress->header()->resizeSection(colGraph, 28);
  FGridViewProgress->header()->resizeSection(colStatus, 120);
  // Selected rows keep the normal text colour, with a lighter background while the window is
  // inactive.
  FGridViewProgress->setStyleSheet(QStringLiteral(
      "QTreeView::item:selected:!active { background: rgb(242,242,242); color: palette(text); }"
      "QTreeView::item:selected:active { color: palette(text); background: palette(midlight); }"));
  FMemoDetail = new QPlainTextEdit(splitter);
  FMemoDetail->setObjectName(QStringLiteral("MemoDetail"));
  FMemoDetail->setReadOnly(true);
  FMemoDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemoDetail->setMinimumHeight(60);
  // The rows are few; the detail of a step (a backup's report) is long, so it takes what
  // the window grows by.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  // Starting heights in pixels for the rows and the detail pane.
  splitter->setSizes({96, 192});
  auto* middle = new QVBoxLayout();
  middle->setContentsMargins(8, 8, 8, 0);
  middle->addWidget(splitter);
  layout->addLayout(middle, 1);

  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(8, 12, 8, 12);
  FCopy = new QPushButton(msg::kProgressCopy, this);
  FCopy->setObjectName(QStringLiteral("btnCopy"));
  FRetry = new QPushButton(QStringLiteral("&Retry"), this);
  FRetry->setObjectName(QStringLiteral("btnRetry"));
  FCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  FCancel->setObjectName(QStringLiteral("btnCancel"));
  FHide = new QPushButton(msg::kProgressHide, this);
  FHide->setObjectName(QStringLiteral("btnHide"));
  bar->addWidget(FCopy);
  bar->addStretch();
  bar->addWidget(FRetry);
  bar->addWidget(FCancel);
  bar->addWidget(FHide);
  layout->addLayout(bar);
  // BeginTask and EndTask decide when Cancel and Retry appear.
  FRetry->hide();
  FCancel->hide();

  connect(FCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(CopyText()); });
  // Only forwards the request; the window changes when the task reports the new states.
  connect(FCancel, &QPushButton::clicked, this, [this] { FBaseInfo.Cancel(); });
  connect(FRetry, &QPushButton::clicked, this, [this] { Retry(); });
  connect(FHide, &QPushButton::clicked, this, [this] { HideOrClose(); });
  connect(FGridViewProgress, &QTreeWidget::currentItemChanged, this, [this] { ShowSelectedDetail(); });

  // Slides in over 600 ms, stays for 10 s and hides on a click. Clicking its title shows the
  // hidden window and closes the popup. If the popup closes while the window is still hidden,
  // close() runs, so closeEvent reports to the task just as if the user had closed the window.
  FPopup = new TPopForm(this);
  FPopup->AnimateTime = 600;
  FPopup->StayTime = 10000;
  FPopup->AutoPosition = true;
  FPopup->ClickHide = true;
  FPopup->Title = msg::kPopupTitle;
  FPopup->FontColour = palette().color(QPalette::WindowText);
  QFont popupFont({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")}, 8);
  FPopup->TitleFont = popupFont;
  FPopup->MessageFont = popupFont;
  FPopup->OnTitleClick = [this] {
    if (!isVisible()) {
      show();
      FPopup->Close();
    }
  };
  FPopup->OnClose = [this] {
    if (!isVisible()) close();
  };
}

// Takes the picture off the animation thread so that it is not painted after the window is gone.
TInProgressForm::~TInProgressForm() { InProgressThread().RemovePaintBox(FImageExecuting); }

// The factory that the jobs code calls to create a window for each task.
jobs::TProgressFormFactory TInProgressForm::Factory() {
  return [](jobs::TBaseInfo& Task) -> std::unique_ptr<jobs::TInProgressForm> {
    return std::make_unique<TInProgressForm>(Task);
  };
}

void TInProgressForm::SetClosingDialog(QWidget* Dialog) { ClosingDialog() = Dialog; }
void TInProgressForm::SetOwnerWindow(QWidget* Window) { OwnerWindow() = Window; }

// Hide/Close is disabled while the task has a notify window or must stay visible; while it is
// disabled, closeEvent refuses to close. RunChanged tells listeners that a run has started.
void TInProgressForm::BeginTask(const std::string& ServerName, const std::string& TaskName, bool CanCancel) {
  ApplyQueuedReports();  // what an earlier run left is dropped with its rows
  FTitlePrefix = ServerName.empty() ? QString() : Q(ServerName) + QStringLiteral(": ");
  FTaskName = Q(TaskName);
  FGridViewProgress->clear();
  FPanelProgress->hide();
  SetTitle(Q(std::string(console::msg::kTitleInProgress)));
  FImageExecuting->show();
  FCancel->setVisible(CanCancel);
  FRetry->hide();
  FHide->setText(msg::kProgressHide);
  FHide->setEnabled(FBaseInfo.NotifyWindow() == nullptr && !FBaseInfo.KeepVisible());
  FSucceeded = true;
  ShowSelectedDetail();
  FAnimating = true;
  FRunning = true;
  InProgressThread().AddPaintBox(FImageExecuting);
  emit RunChanged();
}

// Rows start as pending with no icon. A row's number is its place in the order AddStep was called
// since BeginTask.
void TInProgressForm::AddStep(const std::string& Description) {
  auto* item = new QTreeWidgetItem(FGridViewProgress);
  item->setText(colDescription, Q(Description));
  item->setText(colStatus, Q(StateText(jobs::psPending)));
  item->setData(colStatus, kStateRole, static_cast<int>(jobs::psPending));
}

void TInProgressForm::ShowWindow() {
  show();
  raise();
}

// Can be called from any thread. The report is queued under the lock, then applied at once on the
// window's thread or posted there. A posted drain may find the queue already empty, and then it
// does nothing.
void TInProgressForm::SetStepState(int Row, jobs::TProgressState State, const std::string& Detail) {
  {
    std::lock_guard lock(FReportLock);
    FReports.push_back({Row, State, Detail});
  }
  if (QThread::currentThread() == thread()) {
    ApplyQueuedReports();
  } else {
    PostToUiThread([this] { ApplyQueuedReports(); }, this);
  }
}

// Re-posts itself to the window's thread with copies of Row and Figures.
void TInProgressForm::SetStepFigures(int Row, const jobs::TProgressFigures& Figures) {
  if (QThread::currentThread() != thread()) {
    PostToUiThread([this, Row, Figures] { SetStepFigures(Row, Figures); }, this);
    return;
  }
  ApplyQueuedReports();  // the figures follow the state reports made before them
  const QTreeWidgetItem* item = FGridViewProgress->topLevelItem(Row);
  // Figures that arrive after their step or run ended change nothing.
  if (!FRunning || !item || item->data(colStatus, kStateRole).toInt() != jobs::psInProgress) return;
  // With a known total the bar shows 0–100 percent; with none, the range 0..0 makes it a busy
  // indicator.
  if (Figures.HasTotal()) {
    FProgressBar->setRange(0, 100);
    FProgressBar->setValue(Figures.Percent());
  } else {
    FProgressBar->setRange(0, 0);  // moving, of no known total
  }
  // The amount comes first, then the rate and the time left, each added after four spaces only if
  // it is not empty.
  std::string line = jobs::AmountText(Figures);
  for (const std::string& part : {jobs::RateText(Figures), jobs::TimeLeftText(Figures)})
    if (!part.empty()) line += "    " + part;
  FLabelProgress->setText(Q(line));
  FPanelProgress->show();
}

// The queue is swapped out under the lock, so the lock is held only briefly, and reports that
// arrive while these are applied wait for the next drain.
void TInProgressForm::ApplyQueuedReports() {
  std::vector<TReport> reports;
  {
    std::lock_guard lock(FReportLock);
    reports.swap(FReports);
  }
  for (const TReport& report : reports) ApplyStepState(report.Row, report.State, Q(report.Detail));
}

// The detail pane is refreshed only when the changed row is the current one.
void TInProgressForm::ApplyStepState(int Row, jobs::TProgressState State, const QString& Detail) {
  QTreeWidgetItem* item = FGridViewProgress->topLevelItem(Row);
  if (!item) return;  // a report for a row that does not exist changes nothing
  item->setText(colStatus, Q(StateText(State)));
  item->setData(colStatus, kStateRole, static_cast<int>(State));
  const int picture = StatePicture(State);
  item->setIcon(colGraph, picture < 0 ? QIcon() : CommonResources().ImageListInProgress.Icon(picture));
  item->setText(colDetail, Detail);
  if (item == FGridViewProgress->currentItem()) ShowSelectedDetail();
}

// FSucceeded is false only for a Failed outcome, except that a Canceled outcome counts as
// succeeded only if no row failed. So a cancel after a failure draws the failure picture, and only
// a clean cancel draws the stopped one. Retry appears only for Failed. Hide becomes Close, and
// HideOrClose tells the two apart by that text. The popup is shown only while the window is hidden
// and the closing dialog is not visible.
void TInProgressForm::EndTask() {
  ApplyQueuedReports();
  FPanelProgress->hide();  // the rows say how it ended
  FCancel->hide();
  InProgressThread().RemovePaintBox(FImageExecuting);
  FImageExecuting->show();
  std::vector<jobs::TProgressState> states;
  for (const TStepRow& row : Rows()) states.push_back(row.State);
  const TRunOutcome outcome = OutcomeOf(states);
  FSucceeded = outcome != TRunOutcome::Failed;
  FCanceled = outcome == TRunOutcome::Canceled;
  if (outcome == TRunOutcome::Canceled) {
    FSucceeded = std::none_of(states.begin(), states.end(), [](auto s) { return s == jobs::psFailed; });
  }
  SetTitle(Q(OutcomeSuffix(outcome)));
  FRetry->setVisible(outcome == TRunOutcome::Failed);
  FHide->setText(msg::kProgressClose);
  FHide->setEnabled(true);
  FRunning = false;
  const bool closing = ClosingDialog() && ClosingDialog()->isVisible();
  if (!isVisible() && !closing) {
    FPopup->MessageText = msg::kPopupMessageStart + FTitlePrefix + FTaskName + msg::kPopupMessageEnd;
    FPopup->Popup();
  }
  FAnimating = false;
  FImageExecuting->update();
  emit RunChanged();
}

bool TInProgressForm::PopupShowing() const { return FPopup->Showing(); }

QString TInProgressForm::Title() const { return FLabelTitle->text(); }

// Built from the tree on every call, with each state read from kStateRole.
std::vector<TStepRow> TInProgressForm::Rows() const {
  std::vector<TStepRow> rows;
  for (int i = 0; i < FGridViewProgress->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = FGridViewProgress->topLevelItem(i);
    rows.push_back({item->text(colDescription).toStdString(),
                    static_cast<jobs::TProgressState>(item->data(colStatus, kStateRole).toInt()),
                    item->text(colDetail).toStdString()});
  }
  return rows;
}

QString TInProgressForm::CopyText() const { return Q(console::CopyText(Title().toStdString(), Rows())); }

void TInProgressForm::SetTitle(const QString& Suffix) {
  const QString title = FTitlePrefix + FTaskName + Suffix;
  FLabelTitle->setText(title);
  setWindowTitle(title);
}

void TInProgressForm::ShowSelectedDetail() {
  const QTreeWidgetItem* item = FGridViewProgress->currentItem();
  FMemoDetail->setPlainText(item ? item->text(colDetail) : QString());
}

// The button's text is the state: after EndTask it reads Close and closes the window; during a run
// it only hides it.
void TInProgressForm::HideOrClose() {
  if (FHide->text() == msg::kProgressClose) {
    close();
  } else {
    hide();
  }
}

// Restarts the animation and runs the task again. The rows and buttons stay as they are until the
// task reports.
void TInProgressForm::Retry() {
  FSucceeded = true;
  FAnimating = true;
  InProgressThread().AddPaintBox(FImageExecuting);
  FBaseInfo.Execute();
}

// Refused while Hide/Close is disabled. The task is told whether anything failed: either the
// outcome is Failed or some row is Failed.
void TInProgressForm::closeEvent(QCloseEvent* Event) {
  if (!FHide->isEnabled()) {
    Event->ignore();
    return;
  }
  std::vector<jobs::TProgressState> states;
  for (const TStepRow& row : Rows()) states.push_back(row.State);
  FBaseInfo.WindowClosed(OutcomeOf(states) == TRunOutcome::Failed ||
                         std::any_of(states.begin(), states.end(), [](auto s) { return s == jobs::psFailed; }));
  Event->accept();  // hidden, not freed: the task owns the window
}

// Making the window a transient child keeps it above its owner. windowHandle() may be null, and
// then no parent is set. A run that is still animating puts the picture back on the animation
// thread.
void TInProgressForm::showEvent(QShowEvent* Event) {
  // The dialog the task was started from, if one is open, else the main window.
  QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : OwnerWindow().data();
  if (owner && owner != this && windowHandle()) windowHandle()->setTransientParent(owner->windowHandle());
  if (FAnimating) InProgressThread().AddPaintBox(FImageExecuting);
  QWidget::showEvent(Event);
}

void TInProgressForm::resizeEvent(QResizeEvent* Event) {
  // The description column gets the width minus 176, but at least 100; at the starting width of
  // 480 it is 304.
  FGridViewProgress->header()->resizeSection(colDescription, std::max(100, width() - 176));
  QWidget::resizeEvent(Event);
}

void TInProgressForm::keyPressEvent(QKeyEvent* Event) {
  // Esc hides a running task's window and closes a finished one; Enter presses the focused
  // button, else Hide or Close.
  if (Event->key() == Qt::Key_Escape || Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    // A disabled target does nothing, but the key is still consumed.
    QPushButton* button = Event->key() != Qt::Key_Escape && focused && focused->isVisible() ? focused : FHide;
    if (button->isEnabled()) button->click();
    Event->accept();
    return;
  }
  QWidget::keyPressEvent(Event);
}

}  // namespace console::gui
