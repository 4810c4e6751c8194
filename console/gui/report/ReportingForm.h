#pragma once
// The "Reporting" window: the backup history of the checked servers over a date and time
// range, as a paged report in a print preview ("Report Viewer") with its exports. The
// matching entries of each server's history are copied into the work file
// "Reporting.dat" (console/core/ReportStorage.h), read back by server and start time and
// drawn by ReportPrinter.h. The preview's "Export" button offers the file exports and
// the e-mail export (ReportMailForm.h).
//
// "Generate Report" fills the work file and lays the pages out on a worker thread of the
// window; the window is disabled until the worker has handed its pages back, then the
// preview opens (modal). With "Update activity data before generating report" every
// server's history is reloaded first (jobs::TUpdateServerInfoControl with its progress
// window); the window stays disabled until that progress window closes, and a reload
// with a failed step ends without a report.
//
// The server list handed to Open is not owned and must outlive the window. REQUIRES: the
// UI thread for every member.
#include <QDialog>
#include <memory>
#include <thread>

#include "console/core/ReportFilter.h"
#include "console/core/ReportStorage.h"
#include "console/gui/report/ReportPrinter.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPrintPreviewDialog;
class QPushButton;
class QTimeEdit;
class QTreeWidget;

namespace jobs {
class TServerList;
class TUpdateServerInfoControl;
}

namespace console {
class TTreeNode;
}

namespace console::gui {

class TReportingForm : public QDialog {
  Q_OBJECT
 public:
  // Makes a new work file ReportFile (default: "Reporting.dat" in the settings folder);
  // a file that cannot be made is reported when a report is generated.
  explicit TReportingForm(QWidget* Parent = nullptr, const QString& ReportFile = QString());
  // Waits for a generating worker and a running reload.
  ~TReportingForm() override;

  // Lists the ready servers of Servers, checking the one of Node (a server node or a
  // database node's server).
  void Open(jobs::TServerList& Servers, const TTreeNode* Node);
  // "Generate Report" is enabled when at least one server row is checked.
  void UpdateGenerateButton();
  // The filter the controls describe.
  TReportFilter Filter() const;
  // Indexes in the server list of the checked rows, in grid order.
  std::vector<int> CheckedServers() const;

  // The report of the last run, and whether a run (reload or generation) is on its way.
  const TReportDocument& Document() const { return FDocument; }
  bool Generating() const { return FWorker.joinable() || FRefreshTask != nullptr; }
  // The preview while it shows; nullptr otherwise.
  QPrintPreviewDialog* Preview() const { return FPreview; }
  QString ReportFile() const { return FReportFile; }

  QComboBox* ComboBoxReportType;
  QDateEdit* DateTimePickerStartDate;
  QTimeEdit* DateTimePickerStartTime;
  QDateEdit* DateTimePickerEndDate;
  QTimeEdit* DateTimePickerEndTime;
  QCheckBox* CheckBoxRefresh;
  QTreeWidget* GridViewServers;
  QPushButton* btnGenerateReport;
  QPushButton* btnClose;

 protected:

 private:
  void btnGenerateReportClick();
  // The reload's progress window has closed; AnyStepFailed is its WM_TASKCLOSED value.
  void TaskClosed(bool AnyStepFailed);
  void GenerateReport();
  void GenerationDone(TReportDocument Document, const QString& Error);
  void ShowPreview();
  void ExportFromPreview(TReportExportKind Kind);
  void JoinWorker();

  class TTaskNotify;
  jobs::TServerList* FServers = nullptr;
  TReportStorage FStorage;
  QString FReportFile;
  QString FStorageError;  // why the work file could not be made; empty when it was
  std::unique_ptr<TTaskNotify> FNotify;
  std::unique_ptr<jobs::TUpdateServerInfoControl> FRefreshTask;
  std::thread FWorker;
  TReportDocument FDocument;
  QPrintPreviewDialog* FPreview = nullptr;
};

}  // namespace console::gui
