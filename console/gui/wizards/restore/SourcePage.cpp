// The restore wizard's source page: history or files, server, database and restore point.
#include "console/gui/wizards/RestoreWizardForm.h"
#include "console/gui/wizards/restore/RestoreGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>

#include "console/core/NodeControl.h"
#include "console/core/ProgressText.h"
#include "console/core/RestoreChain.h"
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/widgets/DateTimeFields.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {

using namespace restore;

void TRestoreWizardForm::BuildSourcePage() {
  auto* page = new QWidget();
  ComboBoxSource = Named(new QComboBox(page), "ComboBoxSource");
  ComboBoxSource->addItems({msg::kRestoreFromHistory, msg::kRestoreFromFiles});
  cxPageControlSource = Named(new QStackedWidget(page), "cxPageControlSource");

  auto* history = new QWidget();
  ComboBoxHistoryServer = Named(new QComboBox(history), "ComboBoxHistoryServer");
  ComboBoxDatabase = Named(new QComboBox(history), "ComboBoxDatabase");
  GridViewHistory = NewGrid("GridViewHistory", {"Checked", "RestorePoint", "Type", "ID"},
                            {"Restore", "Available Restore Points", "Type", ""}, history);
  GridViewHistory->setColumnHidden(3, true);
  auto* historyLayout = new QGridLayout(history);
  historyLayout->addWidget(new QLabel(QStringLiteral("SQL Server"), history), 0, 0);
  historyLayout->addWidget(ComboBoxHistoryServer, 0, 1);
  historyLayout->addWidget(new QLabel(QStringLiteral("Database"), history), 1, 0);
  historyLayout->addWidget(ComboBoxDatabase, 1, 1);
  historyLayout->addWidget(GridViewHistory, 2, 0, 1, 2);
  cxPageControlSource->addWidget(history);

  auto* files = new QWidget();
  ComboBoxFileServer = Named(new QComboBox(files), "ComboBoxFileServer");
  EditFileName = Named(new QLineEdit(files), "EditFileName");
  btnAdd = Named(new QPushButton(QStringLiteral("&Add"), files), "btnAdd");
  btnDelete = Named(new QPushButton(QStringLiteral("&Delete"), files), "btnDelete");
  btnPurge = Named(new QPushButton(QStringLiteral("&Purge"), files), "btnPurge");
  PanelFilesInfo = NewInfoPanel("PanelFilesInfo", "IconFiles", "LabelFilesInfo", "LabelEnterPasswordFromFiles", IconFiles,
                                LabelFilesInfo, LabelEnterPasswordFromFiles, files);
  GridViewFiles = NewGrid("GridViewFiles", kFileColumns, kFileCaptions, files);
  auto* filesLayout = new QGridLayout(files);
  filesLayout->addWidget(new QLabel(QStringLiteral("SQL Server"), files), 0, 0);
  filesLayout->addWidget(ComboBoxFileServer, 0, 1, 1, 3);
  filesLayout->addWidget(EditFileName, 1, 0, 1, 2);
  filesLayout->addWidget(btnAdd, 1, 2);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnDelete);
  buttons->addWidget(btnPurge);
  filesLayout->addLayout(buttons, 1, 3);
  filesLayout->addWidget(PanelFilesInfo, 2, 0, 1, 4);
  filesLayout->addWidget(GridViewFiles, 3, 0, 1, 4);
  cxPageControlSource->addWidget(files);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("<b>Backups to restore</b>"), page));
  layout->addWidget(ComboBoxSource);
  layout->addWidget(cxPageControlSource, 1);
  AddPage(page, msg::kRestoreTitleSource);

  connect(ComboBoxSource, &QComboBox::currentIndexChanged, this, [this] { SourceChanged(); });
  for (QComboBox* combo : {ComboBoxHistoryServer, ComboBoxFileServer}) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this] {
      const bool any = ComboBoxFileServer->count() > 0 && ComboBoxFileServer->currentIndex() >= 0;
      for (QPushButton* button : {btnAdd, btnDelete, btnPurge}) button->setEnabled(any);
      PurgeFiles();
      ServerChanged();
      UpdateButtons();
    });
  }
  connect(ComboBoxDatabase, &QComboBox::currentIndexChanged, this, [this] { DatabaseChanged(); });
  connect(GridViewHistory, &QTableWidget::cellClicked, this, [this](int Row, int) { HistoryRowChosen(Row); });
  connect(GridViewHistory, &QTableWidget::currentCellChanged, this, [this](int Row, int) {
    if (Row >= 0) HistoryRowChosen(Row);
  });
  connect(btnAdd, &QPushButton::clicked, this, [this] {
    jobs::TServerInfo* server = ActiveServer();
    if (!server || FChecking) return;
    // A typed path is added as it stands; else the server folder browser picks the files.
    const std::string typed = EditFileName->text().trimmed().toStdString();
    const std::vector<std::string> names =
        typed.empty() ? FPickServerFiles(this, *server, std::string(), fkBackupFiles, true) : std::vector{typed};
    EditFileName->clear();
    if (!names.empty()) AddFiles(names, FBrowsedFiles, GridViewFiles);
  });
  connect(EditFileName, &QLineEdit::returnPressed, btnAdd, &QPushButton::click);
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteFile(); });
  connect(btnPurge, &QPushButton::clicked, this, [this] { PurgeFiles(); });
  auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), GridViewFiles);
  deleteKey->setContext(Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] { DeleteFile(); });
  connect(LabelEnterPasswordFromFiles, &QLabel::linkActivated, this, [this] { EnterPassword(); });
}

void TRestoreWizardForm::SourceChanged() {
  cxPageControlSource->setCurrentIndex(HistoryMode() ? 0 : 1);
  SetPageTag(kPageRequiredFiles, HistoryMode() ? 0 : 1);
  ServerChanged();
  UpdateButtons();
}

void TRestoreWizardForm::ServerChanged() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  CheckBoxSendMail->setEnabled(!server->FOptions.SMTPServer.empty() && !server->FOptions.SMTPAccount.empty());
  FillDatabaseCombo(ComboBoxDatabase);
  FillDatabaseCombo(ComboBoxExistDatabase);
  DatabaseChanged();
}

void TRestoreWizardForm::FillDatabaseCombo(QComboBox* Combo) {
  const QSignalBlocker block(Combo);
  Combo->clear();
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  const std::lock_guard<std::mutex> lock(server->DataLock());
  for (int i = 0; i < server->FDatabaseCount; ++i) {
    const jobs::TDatabaseProperties& database = server->FDatabases[static_cast<size_t>(i)];
    if (!database.Name.empty())
      Combo->addItem(Q(database.DisplayName.empty() ? database.Name : database.DisplayName), Q(database.Name));
  }
  Combo->setCurrentIndex(-1);
}

void TRestoreWizardForm::SelectDatabase(QComboBox* Combo, const std::string& Name) {
  int match = -1;
  for (int i = 0; i < Combo->count(); ++i)
    if (Combo->itemData(i).toString().toStdString() == Name) match = i;
  {
    const QSignalBlocker block(Combo);
    Combo->setCurrentIndex(match);
  }
  if (match < 0) {
    if (Combo->count() > 0) {
      const QSignalBlocker block(Combo);
      Combo->setCurrentIndex(0);
    }
    RadioButtonNewBackup->setChecked(true);
    EditNewBackup->setText(Q(Name));
    DestinationChanged();
  }
  if (Combo == ComboBoxDatabase) DatabaseChanged();
  if (Combo == ComboBoxExistDatabase) DestinationChanged();
}

void TRestoreWizardForm::DatabaseChanged() {
  jobs::TServerInfo* server = ActiveServer();
  const QSignalBlocker block(GridViewHistory);
  GridViewHistory->setRowCount(0);
  const jobs::TDatabaseProperties* database = SelectedDatabase(ComboBoxDatabase);
  FShownServer = ShownServerState();
  if (server && database && server->FHistory) {
    const std::string name = Upper(database->Name);
    const std::lock_guard<std::mutex> lock(server->DataLock());
    for (int i = server->FHistory->Count() - 1; i >= 0; --i) {
      const jobs::TLogInfo& entry = *server->FHistory->Items(i);
      if (entry.FKind != jobs::lkBackup || entry.FBackup.ReturnCode < 0 || Upper(entry.FBackup.DBName) != name) continue;
      const int row = GridViewHistory->rowCount();
      GridViewHistory->insertRow(row);
      Cell(GridViewHistory, row, QStringLiteral("Checked"))->setCheckState(Qt::Unchecked);
      Cell(GridViewHistory, row, QStringLiteral("RestorePoint"))->setText(DateText(entry.FBackup.StartTime));
      Cell(GridViewHistory, row, QStringLiteral("Type"))
          ->setText(TypeText(jobs::BackupTypeFromLetter(entry.FBackup.BackupType)));
      Cell(GridViewHistory, row, QStringLiteral("ID"))->setText(Q(entry.FBackup.BackupSetUUID));
    }
  }
  GridViewHistory->setCurrentCell(-1, -1);
  GridViewHistory->resizeColumnToContents(1);
  UpdateButtons();
}

TRestoreWizardForm::TShownServer TRestoreWizardForm::ShownServerState() const {
  TShownServer state;
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return state;
  const std::lock_guard<std::mutex> lock(server->DataLock());
  for (int i = 0; i < server->FDatabaseCount; ++i) state.Databases.push_back(server->FDatabases[static_cast<size_t>(i)].Name);
  state.HistoryCount = server->FHistory ? server->FHistory->Count() : 0;
  return state;
}

// The server's refreshes go on while the wizard is open: a database the combos do not list
// yet, or restore points that came in since, are shown without losing what was chosen.
void TRestoreWizardForm::FollowServer() {
  if (ActivePage() != kPageSource || FChecking) return;
  const TShownServer now = ShownServerState();
  if (now.Databases == FShownServer.Databases && now.HistoryCount == FShownServer.HistoryCount) return;
  const std::string database = ComboBoxDatabase->currentData().toString().toStdString();
  const std::string destination = ComboBoxExistDatabase->currentData().toString().toStdString();
  const std::string point = CheckedHistoryID();
  if (now.Databases != FShownServer.Databases) {
    FillDatabaseCombo(ComboBoxDatabase);
    FillDatabaseCombo(ComboBoxExistDatabase);
    for (auto [combo, name] : {std::pair{ComboBoxDatabase, database}, std::pair{ComboBoxExistDatabase, destination}}) {
      const QSignalBlocker block(combo);
      combo->setCurrentIndex(combo->findData(Q(name)));
    }
  }
  DatabaseChanged();
  for (int row = 0; row < GridViewHistory->rowCount() && !point.empty(); ++row)
    if (Cell(GridViewHistory, row, QStringLiteral("ID"))->text().toStdString() == point) HistoryRowChosen(row);
}

void TRestoreWizardForm::HistoryRowChosen(int Row) {
  if (Row < 0 || Row >= GridViewHistory->rowCount()) return;
  const QSignalBlocker block(GridViewHistory);
  for (int row = 0; row < GridViewHistory->rowCount(); ++row)
    Cell(GridViewHistory, row, QStringLiteral("Checked"))->setCheckState(row == Row ? Qt::Checked : Qt::Unchecked);
  GridViewHistory->selectRow(Row);
  UpdateButtons();
}

std::string TRestoreWizardForm::CheckedHistoryID() const {
  auto* grid = GridViewHistory;
  for (int row = 0; row < grid->rowCount(); ++row)
    if (Cell(grid, row, QStringLiteral("Checked"))->checkState() == Qt::Checked)
      return Cell(grid, row, QStringLiteral("ID"))->text().toStdString();
  return std::string();
}

void TRestoreWizardForm::DeleteFile() {
  const int row = GridViewFiles->currentRow();
  if (row < 0 || FChecking) return;
  const int index = FBrowsedFiles.IndexOfID(Cell(GridViewFiles, row, QStringLiteral("ID"))->text().toStdString());
  if (index < 0) return;
  FBrowsedFiles.Delete(index);
  GridViewFiles->removeRow(row);
  if (GridViewFiles->rowCount() == 0)
    GridViewFiles->setCurrentCell(-1, -1);
  else if (row >= GridViewFiles->rowCount())
    GridViewFiles->selectRow(GridViewFiles->rowCount() - 1);
  UpdateButtons();
}

void TRestoreWizardForm::PurgeFiles() {
  if (FChecking) StopChecks();
  GridViewFiles->setRowCount(0);
  FBrowsedFiles.Clear();
  UpdateButtons();
}

}  // namespace console::gui
