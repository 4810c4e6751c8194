/*
 * Builds the source page: a mode combo over a stacked widget. Page 0 holds the history server, the
 * database and the restore-point grid; page 1 holds the file server, the path field, Add, Delete,
 * Purge and the file set. User actions are turned into signals, and the wizard answers by calling
 * the Show, Select and file methods. Server pointers travel in the combos' item data. Methods that
 * refill a combo or grid block its signals, so only user changes reach the wizard. ChooseRow keeps
 * at most one history row checked.
 */
#include "console/gui/wizards/restore/SourcePage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <mutex>

#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "jobs/model/BackupTypes.h"
#include "platform/Text.h"

namespace console::gui::restore {

TSourcePage::TSourcePage(QWidget* Parent) : QWidget(Parent) {
  ComboBoxSource = Named(new QComboBox(this), "ComboBoxSource");
  ComboBoxSource->addItems({msg::kRestoreFromHistory, msg::kRestoreFromFiles});
  cxPageControlSource = Named(new QStackedWidget(this), "cxPageControlSource");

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
  FFiles.Info = NewInfoPanel("PanelFilesInfo", "IconFiles", "LabelFilesInfo", "LabelEnterPasswordFromFiles", files);
  FFiles.Grid = NewGrid("GridViewFiles", kFileColumns, kFileCaptions, files);
  auto* filesLayout = new QGridLayout(files);
  filesLayout->addWidget(new QLabel(QStringLiteral("SQL Server"), files), 0, 0);
  filesLayout->addWidget(ComboBoxFileServer, 0, 1, 1, 3);
  filesLayout->addWidget(EditFileName, 1, 0, 1, 2);
  filesLayout->addWidget(btnAdd, 1, 2);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnDelete);
  buttons->addWidget(btnPurge);
  filesLayout->addLayout(buttons, 1, 3);
  filesLayout->addWidget(FFiles.Info.Panel, 2, 0, 1, 4);
  filesLayout->addWidget(FFiles.Grid, 3, 0, 1, 4);
  cxPageControlSource->addWidget(files);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("<b>Backups to restore</b>"), this));
  layout->addWidget(ComboBoxSource);
  layout->addWidget(cxPageControlSource, 1);

  // The stack follows the mode combo, index 0 being history, to match HistoryMode.
  connect(ComboBoxSource, &QComboBox::currentIndexChanged, this, [this] {
    cxPageControlSource->setCurrentIndex(HistoryMode() ? 0 : 1);
    emit ModeChanged();
  });
  // Both server combos share one handler, so a change in either one re-evaluates the file buttons,
  // although only the file server combo decides them.
  for (QComboBox* combo : {ComboBoxHistoryServer, ComboBoxFileServer}) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this] {
      EnableFileButtons();
      emit ServerChanged();
    });
  }
  connect(ComboBoxDatabase, &QComboBox::currentIndexChanged, this, [this] { emit DatabaseChanged(); });
  // A click on a new row both clicks a cell and moves the current cell, so ChooseRow can run
  // twice, each time emitting RestorePointChosen.
  connect(GridViewHistory, &QTableWidget::cellClicked, this, [this](int Row, int) { ChooseRow(Row); });
  connect(GridViewHistory, &QTableWidget::currentCellChanged, this, [this](int Row, int) {
    // Row is -1 when the current cell is cleared, as ShowHistory does, and that must choose
    // nothing.
    if (Row >= 0) ChooseRow(Row);
  });
  connect(btnAdd, &QPushButton::clicked, this, [this] { emit AddRequested(); });
  // Enter in the path field clicks Add, which does nothing while Add is disabled.
  connect(EditFileName, &QLineEdit::returnPressed, btnAdd, &QPushButton::click);
  connect(btnDelete, &QPushButton::clicked, this, [this] { emit DeleteRequested(); });
  connect(btnPurge, &QPushButton::clicked, this, [this] { emit PurgeRequested(); });
  auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), FFiles.Grid);
  // The Delete key works only while the file grid has focus, so it never deletes a file while the
  // user types in the path field.
  deleteKey->setContext(Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] { emit DeleteRequested(); });
  connect(FFiles.Info.PasswordLink, &QLabel::linkActivated, this, [this] { emit PasswordRequested(); });
}

bool TSourcePage::HistoryMode() const { return ComboBoxSource->currentIndex() == 0; }

void TSourcePage::ChooseHistoryMode() {
  // The stack is set here too, because setting an index that is already 0 emits no
  // currentIndexChanged; in that case no ModeChanged goes out either.
  ComboBoxSource->setCurrentIndex(0);
  cxPageControlSource->setCurrentIndex(0);
}

jobs::TServerInfo* TSourcePage::Server() const {
  const QComboBox* combo = HistoryMode() ? ComboBoxHistoryServer : ComboBoxFileServer;
  if (combo->currentIndex() < 0) return nullptr;
  // The pointer comes back exactly as ShowServers stored it in the item data.
  return static_cast<jobs::TServerInfo*>(combo->currentData().value<void*>());
}

void TSourcePage::ShowServers(const TComboItems& Items, int Selected) {
  for (QComboBox* combo : {ComboBoxHistoryServer, ComboBoxFileServer}) {
    // While blocked, refilling emits no ServerChanged and skips the handler that updates the
    // buttons, so the call after the loop does that instead.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const TComboItem& item : Items)
      combo->addItem(Q(item.Caption), QVariant::fromValue(static_cast<void*>(item.Server)));
    combo->setCurrentIndex(Selected);
  }
  EnableFileButtons();
}

void TSourcePage::EnableFileButtons() {
  // Only the file server combo counts, whatever the mode; the buttons stay disabled while no file
  // server is chosen.
  const bool any = ComboBoxFileServer->count() > 0 && ComboBoxFileServer->currentIndex() >= 0;
  for (QPushButton* button : {btnAdd, btnDelete, btnPurge}) button->setEnabled(any);
}

void TSourcePage::ShowDatabases() { FillDatabaseCombo(ComboBoxDatabase, Server()); }
const jobs::TDatabaseProperties* TSourcePage::Database() const { return ChosenDatabase(Server(), ComboBoxDatabase); }
std::string TSourcePage::DatabaseName() const { return ComboBoxDatabase->currentData().toString().toStdString(); }

bool TSourcePage::SelectDatabase(const std::string& Name) {
  const int match = ComboBoxDatabase->findData(Q(Name));
  const QSignalBlocker block(ComboBoxDatabase);
  // Example: with databases a and b, Name "c" chooses a and returns false; with an empty list the
  // index stays -1.
  ComboBoxDatabase->setCurrentIndex(match >= 0 || ComboBoxDatabase->count() == 0 ? match : 0);
  return match >= 0;
}

void TSourcePage::KeepDatabase(const std::string& Name) {
  const QSignalBlocker block(ComboBoxDatabase);
  // findData gives -1 when Name vanished in the refresh, which leaves no database chosen.
  ComboBoxDatabase->setCurrentIndex(ComboBoxDatabase->findData(Q(Name)));
}

void TSourcePage::ShowHistory() {
  jobs::TServerInfo* server = Server();
  // Blocked so that clearing rows, inserting rows and clearing the current cell never reach
  // ChooseRow.
  const QSignalBlocker block(GridViewHistory);
  GridViewHistory->setRowCount(0);
  const jobs::TDatabaseProperties* database = Database();
  if (server && database && server->FHistory) {
    const std::string& name = database->Name;
    const std::lock_guard<std::mutex> lock(server->DataLock());
    // Walks from the last entry back, so the most recently appended entry comes first.
    for (int i = server->FHistory->Count() - 1; i >= 0; --i) {
      const jobs::TLogInfo& entry = *server->FHistory->Items(i);
      // Keeps only backup entries with a non-negative return code whose database name matches the
      // chosen one by SameText.
      if (entry.FKind != jobs::lkBackup || entry.FBackup.ReturnCode < 0 || !platform::SameText(entry.FBackup.DBName, name)) continue;
      const int row = GridViewHistory->rowCount();
      GridViewHistory->insertRow(row);
      Cell(GridViewHistory, row, QStringLiteral("Checked"))->setCheckState(Qt::Unchecked);
      Cell(GridViewHistory, row, QStringLiteral("RestorePoint"))->setText(DateText(entry.FBackup.StartTime));
      Cell(GridViewHistory, row, QStringLiteral("Type"))
          ->setText(TypeText(jobs::BackupTypeFromLetter(entry.FBackup.BackupType)));
      Cell(GridViewHistory, row, QStringLiteral("ID"))->setText(Q(entry.FBackup.BackupSetUUID));
    }
  }
  // With no current cell, the first click on any row, row 0 included, changes the current cell.
  GridViewHistory->setCurrentCell(-1, -1);
  GridViewHistory->resizeColumnToContents(1);
}

int TSourcePage::HistoryRowCount() const { return GridViewHistory->rowCount(); }

void TSourcePage::ChooseRestorePoint(const std::string& BackupSetID) {
  // An empty BackupSetID ends the loop at once, so nothing is chosen.
  for (int row = 0; row < GridViewHistory->rowCount() && !BackupSetID.empty(); ++row)
    if (Cell(GridViewHistory, row, QStringLiteral("ID"))->text().toStdString() == BackupSetID) ChooseRow(row);
}

void TSourcePage::ChooseRow(int Row) {
  if (Row < 0 || Row >= GridViewHistory->rowCount()) return;
  {
    // Blocked so that the check states and selectRow fire neither itemChanged nor
    // currentCellChanged, which would call ChooseRow again; the single RestorePointChosen goes out
    // after the blocker ends.
    const QSignalBlocker block(GridViewHistory);
    for (int row = 0; row < GridViewHistory->rowCount(); ++row)
      Cell(GridViewHistory, row, QStringLiteral("Checked"))->setCheckState(row == Row ? Qt::Checked : Qt::Unchecked);
    GridViewHistory->selectRow(Row);
  }
  emit RestorePointChosen();
}

std::string TSourcePage::CheckedHistoryID() const {
  // Returns the first checked row's ID; ChooseRow leaves at most one row checked.
  for (int row = 0; row < GridViewHistory->rowCount(); ++row)
    if (Cell(GridViewHistory, row, QStringLiteral("Checked"))->checkState() == Qt::Checked)
      return Cell(GridViewHistory, row, QStringLiteral("ID"))->text().toStdString();
  return std::string();
}

std::string TSourcePage::TakeTypedFile() {
  const std::string typed = EditFileName->text().trimmed().toStdString();
  EditFileName->clear();
  return typed;
}

void TSourcePage::DeleteCurrentFile() {
  QTableWidget* grid = FFiles.Grid;
  // Acts on the current row only; with no current row nothing happens.
  const int row = grid->currentRow();
  if (row < 0) return;
  // The list entry is found through the row's ID cell; an ID missing from the list leaves both the
  // list and the grid unchanged.
  const int index = FFiles.Files.IndexOfID(Cell(grid, row, QStringLiteral("ID"))->text().toStdString());
  if (index < 0) return;
  FFiles.Files.Delete(index);
  grid->removeRow(row);
  // Keeps the selection in range: no current cell once the grid is empty, and the new last row
  // when the last row was deleted. Example: with 3 rows, deleting row 2 leaves 2 rows and selects
  // row 1.
  if (grid->rowCount() == 0)
    grid->setCurrentCell(-1, -1);
  else if (row >= grid->rowCount())
    grid->selectRow(grid->rowCount() - 1);
}

void TSourcePage::ClearFiles() {
  // Grid rows and list are emptied together, so no row outlives its entry.
  FFiles.Grid->setRowCount(0);
  FFiles.Files.Clear();
}

}  // namespace console::gui::restore
