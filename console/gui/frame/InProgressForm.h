#pragma once
// The progress window of one task: a title with the animation, while a step reports how far
// it has come a bar with its percentage and a line with the amount, rate and time left, one
// row per step (state picture, description, status; the detail shows below for the selected
// row), and Copy,
// Retry, Cancel and Hide/Close (Esc presses Hide or Close, Enter the focused button, else
// those). When a task ends while its window is hidden, the completion pop-up slides in; its
// Detail link brings the window back. The window stays above the main window (or the dialog
// it was opened from) only.
//
// Threads: every call on the UI thread, except SetStepState and SetStepFigures, which a
// worker may call: their reports are applied on the UI thread in the order made, and
// EndTask applies what is still queued before it ends the run. The task owns the window (TBaseInfo).
#include <QPointer>
#include <QWidget>
#include <mutex>
#include <vector>

#include "console/core/ProgressText.h"
#include "jobs/model/BaseInfo.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace console::gui {

class TPaintBox;
class TPopForm;

class TInProgressForm : public QWidget, public jobs::TInProgressForm {
  Q_OBJECT
 public:
  explicit TInProgressForm(jobs::TBaseInfo& Task);
  ~TInProgressForm() override;

  void BeginTask(const std::string& ServerName, const std::string& TaskName, bool CanCancel) override;
  void AddStep(const std::string& Description) override;
  void ShowWindow() override;
  void SetStepState(int Row, jobs::TProgressState State, const std::string& Detail) override;
  void SetStepFigures(int Row, const jobs::TProgressFigures& Figures) override;
  void EndTask() override;

  // The window of every task as the console's factory makes it.
  static jobs::TProgressFormFactory Factory();
  // The closing dialog: while it shows, a finishing task shows no pop-up.
  static void SetClosingDialog(QWidget* Dialog);
  // The main window: progress windows stay above it, not above other programs.
  static void SetOwnerWindow(QWidget* Window);

  // Between BeginTask and EndTask: the task's worker may still run.
  bool Running() const { return FRunning; }
  bool Succeeded() const { return FSucceeded; }
  bool PopupShowing() const;
  QString Title() const;
  std::vector<TStepRow> Rows() const;
  QString CopyText() const;
  TPopForm& Popup() const { return *FPopup; }

 signals:
  // A run began or ended (Running changed).
  void RunChanged();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void ApplyQueuedReports();
  void ApplyStepState(int Row, jobs::TProgressState State, const QString& Detail);
  void ShowSelectedDetail();
  void HideOrClose();
  void Retry();
  void SetTitle(const QString& Suffix);

  jobs::TBaseInfo& FBaseInfo;
  QString FTitlePrefix;
  QString FTaskName;
  bool FSucceeded = true;
  bool FCanceled = false;  // the header shows the stopped picture, never success
  bool FAnimating = false;
  bool FRunning = false;
  TPaintBox* FImageExecuting;
  QLabel* FLabelTitle;
  QWidget* FPanelProgress;  // shown while a step reports its figures
  QProgressBar* FProgressBar;
  QLabel* FLabelProgress;
  QTreeWidget* FGridViewProgress;
  QPlainTextEdit* FMemoDetail;
  QPushButton* FCopy;
  QPushButton* FRetry;
  QPushButton* FCancel;
  QPushButton* FHide;
  TPopForm* FPopup;

  struct TReport {
    int Row;
    jobs::TProgressState State;
    std::string Detail;
  };
  std::mutex FReportLock;
  std::vector<TReport> FReports;  // made by a worker, not yet applied
};

}  // namespace console::gui
