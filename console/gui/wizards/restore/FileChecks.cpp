// The restore wizard's checks of backup files through the agent, and the grids that show them.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <utility>

#include "console/core/ProgressText.h"
#include "console/core/RestoreFileChecks.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/wizards/RestoreWizardForm.h"
#include "console/gui/wizards/restore/RequiredFilesPage.h"
#include "console/gui/wizards/restore/SourcePage.h"
#include "jobs/sql/SQLExecuteObject.h"

namespace console::gui {

using namespace restore;

// Appends a row to the set's grid for each name, then sends all of them as one check run with no
// password. An empty Names list still reaches CheckBackupFiles, which then only refreshes the
// buttons.
void TRestoreWizardForm::AddFiles(const std::vector<std::string>& Names, TFileSet& Set) {
  std::vector<TCheckRequest> requests;
  for (const std::string& name : Names) {
    jobs::TRestoreFileInfo& file = *Set.Files.Add();
    file.FSourceFile = name;
    file.FStatus = kStatusCheckFailed;  // until the agent has answered
    ShowFileRow(file, Set, -1);
    requests.push_back({file.FID, name, std::string()});
  }
  CheckBackupFiles(std::move(requests), Set, msg::kCheckingFiles);
}

// Starts one background run that checks each request through the server's connection. Each answer
// comes back to the UI thread through CheckDone, and the run's end through ChecksEnded. Any run
// still going is stopped first, so at most one check thread exists. With nothing to check, or no
// active server, only the buttons are refreshed.
void TRestoreWizardForm::CheckBackupFiles(std::vector<TCheckRequest> Requests, TFileSet& Set, const QString& Message) {
  jobs::TServerInfo* server = ActiveServer();
  if (Requests.empty() || !server) {
    UpdateButtons();
    return;
  }
  StopChecks();
  FChecking = true;
  for (const TCheckRequest& request : Requests) {
    FBeingChecked.insert(request.FileID);
    const int index = Set.Files.IndexOfID(request.FileID);
    // The row is redrawn while its ID is in FBeingChecked, so it shows the checking text and the
    // in-progress icon.
    if (index >= 0) ShowFileRow(*Set.Files.Items(index), Set, RowOfFile(Set.Grid, request.FileID));
  }
  // Each run gets a new number and its own stop flag. A stopped thread keeps its own flag, and its
  // late end message carries a number that no longer matches FCheckRun.
  const int run = ++FCheckRun;
  FStopChecks = std::make_shared<std::atomic<bool>>(false);
  FBusyPanel->FMessage = Message;
  FBusyPanel->setParent(Set.Grid);
  FBusyPanel->SetActive(true);
  UpdateButtons();
  QPointer<TRestoreWizardForm> self(this);
  // The thread and the queued calls reach the set through this pointer, so Set must outlive the
  // run.
  TFileSet* set = &Set;
  FCheckThread = std::thread([this, self, set, run, stop = FStopChecks, Requests = std::move(Requests),
                              connection = server->ConnectionProperties()] {
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<jobs::TSQLExecuteObject> sql;
    for (const TCheckRequest& request : Requests) {
      if (*stop) break;
      jobs::TRestoreFileInfo result;
      result.FID = request.FileID;
      try {
        // The connection is opened lazily and reused for every file. If opening it throws, sql
        // stays empty and the next file tries again.
        if (!sql) sql = std::make_unique<jobs::TSQLExecuteObject>(connection);
        CheckBackupFile(sql->Query(), result, request.Password, request.FileName);
      } catch (const std::exception&) {
        // A file whose check threw keeps its name and password and is marked failed, so the row
        // can still be shown and browsed again.
        result.FSourceFile = request.FileName;
        result.FPassword = request.Password;
        result.FStatus = kStatusCheckFailed;
      }
      // Each result is queued to the UI thread through self; this worker thread never touches the
      // file list or the grid itself.
      QMetaObject::invokeMethod(
          self, [this, set, result] { CheckDone(set, result); }, Qt::QueuedConnection);
    }
    // A quick check still shows its panel for a moment, so that the user sees it ran.
    const auto shown = std::chrono::steady_clock::now() - started;
    // Example: if the checks took 300 ms, the thread sleeps another 700 ms. The wait is skipped
    // when a stop was requested.
    if (!*stop && shown < std::chrono::seconds(1)) std::this_thread::sleep_for(std::chrono::seconds(1) - shown);
    QMetaObject::invokeMethod(self, [this, run] { ChecksEnded(run); }, Qt::QueuedConnection);
  });
}

// Runs on the UI thread for each answered file. The answer replaces the whole entry, but the
// user's tick survives. Taking the ID out of FBeingChecked makes ShowFileRow draw the real facts.
void TRestoreWizardForm::CheckDone(TFileSet* Set, const jobs::TRestoreFileInfo& Result) {
  const int index = Set->Files.IndexOfID(Result.FID);
  // The lookup goes by ID rather than by row, so a file removed while being checked is simply
  // ignored.
  if (index < 0) return;  // deleted meanwhile
  jobs::TRestoreFileInfo& file = *Set->Files.Items(index);
  const bool selected = file.FSelected;
  file = Result;
  file.FSelected = selected;
  FBeingChecked.erase(file.FID);
  ShowFileRow(file, *Set, RowOfFile(Set->Grid, file.FID));
}

// Joining here is quick, because posting this message is the thread's last act.
void TRestoreWizardForm::ChecksEnded(int Run) {
  if (Run != FCheckRun) return;  // a run stopped before its end arrived
  if (FCheckThread.joinable()) FCheckThread.join();
  FChecking = false;
  FBusyPanel->SetActive(false);
  // What was never answered (the server went away) shows as not checked after all.
  const std::set<std::string> unanswered = std::exchange(FBeingChecked, {});
  // The IDs are looked up in both sets, because the run may have served either one. Since
  // FBeingChecked is already empty, each row is redrawn from the status it already has.
  for (TFileSet* set : {&FSource->Files(), &FRequired->Files()}) {
    for (const std::string& id : unanswered)
      if (const int index = set->Files.IndexOfID(id); index >= 0)
        ShowFileRow(*set->Files.Items(index), *set, RowOfFile(set->Grid, id));
  }
  int locked = 0;
  const jobs::TRestoreFileList& files = ActiveSet().Files;
  for (int i = 0; i < files.Count(); ++i) locked += NeedsPassword(files.Items(i)->FStatus) ? 1 : 0;
  // The password counts as wrong only for the run EnterPassword started, and only when no fewer
  // files stay locked. Example: 3 locked before and 3 after sets the flag; 3 before and 1 after
  // does not.
  FWrongPassword = Run == FPasswordRun && locked > 0 && locked >= FLockedBefore;
  UpdateButtons();
}

// Blocks the UI thread until the thread finishes its current file. Results it has already posted
// still reach CheckDone, which does not look at the run number.
void TRestoreWizardForm::StopChecks() {
  if (!FCheckThread.joinable()) return;
  *FStopChecks = true;
  FCheckThread.join();
  ++FCheckRun;
  FChecking = false;
  FBeingChecked.clear();
  FBusyPanel->SetActive(false);
}

// Row -1 appends a new row. Otherwise Row is the grid row to redraw, and one outside the grid is
// ignored. Signals are blocked so that filling cells does not fire the grid's own handlers.
void TRestoreWizardForm::ShowFileRow(const jobs::TRestoreFileInfo& File, TFileSet& Set, int Row) {
  QTableWidget* Grid = Set.Grid;
  const QSignalBlocker block(Grid);
  const bool appended = Row == -1;
  if (appended) {
    Row = Grid->rowCount();
    Grid->insertRow(Row);
    Cell(Grid, Row, QStringLiteral("ID"))->setText(Q(File.FID));
  }
  if (Row < 0 || Row >= Grid->rowCount()) return;
  const auto set = [&](const char* Name, const QString& Text) { Cell(Grid, Row, QString::fromLatin1(Name))->setText(Text); };
  // status: -1 while checking or when a password is needed, 0 when read, 1 when failed. encrypted:
  // 2 shows the lock, -1 shows none.
  int status = 0, encrypted = -1;
  const bool checking = FBeingChecked.contains(File.FID);
  if (checking) {
    status = -1;
    for (const char* name : {"Date", "Type", "FirstLSN", "LastLSN", "CheckPointLSN", "DifferentialBaseLSN"})
      set(name, msg::kCheckingFact);
  } else if (File.FStatus != 0) {
    const bool locked = NeedsPassword(File.FStatus);
    encrypted = locked ? 2 : -1;
    status = locked ? -1 : 1;
    for (const char* name : {"Date", "Type", "FirstLSN", "LastLSN", "CheckPointLSN", "DifferentialBaseLSN"})
      set(name, msg::kUnknownFact);
  } else {
    encrypted = File.FEncryption < 0 ? -1 : 2;
    set("Date", DateText(File.FBackupDate));
    set("Type", TypeText(File.FBackupType));
    set("FirstLSN", Q(File.FFirstLSN));
    set("LastLSN", Q(File.FLastLSN));
    set("CheckPointLSN", Q(File.FCheckpointLSN));
    set("DifferentialBaseLSN", Q(File.FDatabaseBackupLSN));
  }
  QTableWidgetItem* statusCell = Cell(Grid, Row, QStringLiteral("Status"));
  statusCell->setData(Qt::UserRole, status);
  const int picture = checking ? kStatePictureInProgress : status == 0 ? kStatePictureSuccessful : kStatePictureFailed;
  // A locked row (status -1, not checking) gets no status icon; its lock in the Encrypted column
  // speaks for it.
  statusCell->setIcon(status < 0 && !checking ? QIcon() : CommonResources().ImageListInProgress.Icon(picture));
  statusCell->setToolTip(checking ? msg::kCheckingFiles : QString());
  QTableWidgetItem* lockCell = Cell(Grid, Row, QStringLiteral("Encrypted"));
  lockCell->setData(Qt::UserRole, encrypted);
  lockCell->setIcon(encrypted == 2 ? Resources().cxImageListLock.Icon(0) : QIcon());
  set("ReturnCode", QString::number(File.FStatus));
  set("FileName", Q(File.FSourceFile));
  Cell(Grid, Row, QStringLiteral("FileName"))->setToolTip(Q(File.FSourceFile));

  // A failed row names what went wrong and offers to pick the file again.
  const int nameColumn = Column(Grid, QStringLiteral("FileName"));
  // Any old cell widget is removed first, so a row that now reads well loses its browse button.
  // Only failed rows get one again.
  Grid->removeCellWidget(Row, nameColumn);
  if (status == 1) {
    auto* cell = new QWidget();
    auto* text = new QLabel(cell);
    text->setObjectName(QStringLiteral("LabelFailedFile"));
    text->setToolTip(Q(File.FSourceFile));
    // The name is HTML-escaped because the label is given rich text for the red prefix. A name
    // containing < or & then shows as written.
    const QString name = Q(File.FSourceFile).toHtmlEscaped();
    text->setText(File.FStatus == kStatusMissing
                      ? QStringLiteral("<span style=\"color:#ff0000\">%1</span>%2").arg(msg::kMissingPrefix.toHtmlEscaped(), name)
                      : name);
    auto* browse = new QToolButton(cell);
    browse->setObjectName(QStringLiteral("btnBrowseFile"));
    browse->setText(QStringLiteral("..."));
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(2, 0, 6, 0);
    row->addWidget(text, 1);
    row->addWidget(browse);
    Grid->setCellWidget(Row, nameColumn, cell);
    const std::string id = File.FID;
    // The handler captures the file's ID, not its row, so the button still finds its file after
    // rows change.
    connect(browse, &QToolButton::clicked, this, [this, set = &Set, id] { BrowseFailedRow(*set, id); });
  }
  for (const char* name : {"Date", "Type", "FileName"}) Grid->resizeColumnToContents(Column(Grid, QString::fromLatin1(name)));
  // A long name gives up its middle (the tool tip has it whole) before the LSNs leave the view.
  const int widest = std::max(kMinFileNameWidth, Grid->viewport()->width() / 2);
  if (Grid->columnWidth(nameColumn) > widest) Grid->setColumnWidth(nameColumn, widest);
  const int checked = Column(Grid, QStringLiteral("Checked"));
  // The tick box is set only on append, so a redraw keeps whatever the user has ticked since.
  if (checked >= 0 && appended) {
    QTableWidgetItem* box = Cell(Grid, Row, QStringLiteral("Checked"));
    box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    box->setCheckState(File.FSelected ? Qt::Checked : Qt::Unchecked);
  }
}

// Stores the validation in FValidation, even though this method is const, shows it in the set's
// info panel and returns whether it passed.
bool TRestoreWizardForm::ValidateFiles(const TFileSet& Set) const {
  FValidation = console::ValidateFiles(Set.Files);
  Set.Info.Show(FValidation, FWrongPassword);
  // The agent's reasons for the files it cannot read, a file a line.
  if (const std::string unreadable = UnreadableFileReasons(Set.Files); !unreadable.empty())
    Set.Info.Text->setText(Set.Info.Text->text() + QLatin1Char('\n') + Q(unreadable));
  return FValidation.Valid;
}

// Cancelling the dialog changes nothing. The number of locked files is stored before the run so
// ChecksEnded can compare it with the count afterwards.
void TRestoreWizardForm::EnterPassword() {
  TInputPasswordForm form(this);
  if (form.exec() != QDialog::Accepted) return;
  const std::string password = form.PasswordEdit->text().toStdString();
  // Only the files still locked take the new password: one already opened keeps its own.
  std::vector<TCheckRequest> requests;
  TFileSet& set = ActiveSet();
  const jobs::TRestoreFileList& files = set.Files;
  for (int i = 0; i < files.Count(); ++i)
    if (NeedsPassword(files.Items(i)->FStatus))
      requests.push_back({files.Items(i)->FID, files.Items(i)->FSourceFile, password});
  FLockedBefore = static_cast<int>(requests.size());
  CheckBackupFiles(std::move(requests), set, msg::kCheckingPassword);
  // This is read after CheckBackupFiles has incremented FCheckRun, so it holds the number of the
  // run just started.
  FPasswordRun = FCheckRun;
}

// Ignored without a server or while a check is running. The picker starts at the file's current
// path, only the first picked path is used, and it is checked with no password.
void TRestoreWizardForm::BrowseFailedRow(TFileSet& Set, const std::string& ID) {
  jobs::TServerInfo* server = ActiveServer();
  if (!server || FChecking) return;
  const int index = Set.Files.IndexOfID(ID);
  if (index < 0) return;
  const std::vector<std::string> paths =
      FPickServerFiles(this, *server, Set.Files.Items(index)->FSourceFile, fkBackupFiles, false);
  if (paths.empty()) return;
  CheckBackupFiles({{ID, paths.front(), std::string()}}, Set, msg::kCheckingFiles);
}

}  // namespace console::gui
