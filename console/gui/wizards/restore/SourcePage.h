#pragma once
// The restore wizard's first page: what to restore from. Either a restore point of the
// server's backup history (server, database, one checked row of its backups) or backup
// files named on a server (typed or browsed, with Delete and Purge); the files' set with
// its grid and panel lives here, their checks are the wizard's. The page says what was
// chosen through its signals and leaves every rule that spans pages to the wizard.
// REQUIRES: the UI thread.
#include <QWidget>
#include <string>

#include "console/core/NodeControl.h"
#include "console/gui/wizards/restore/RestoreGrid.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace console::gui::restore {

class TSourcePage : public QWidget {
  Q_OBJECT
 public:
  explicit TSourcePage(QWidget* Parent = nullptr);

  bool HistoryMode() const;
  void ChooseHistoryMode();
  // The server of the mode shown; null while none is chosen.
  jobs::TServerInfo* Server() const;
  // The same servers in both server combos, Selected chosen in each, without signals.
  void ShowServers(const TComboItems& Items, int Selected);

  void ShowDatabases();
  const jobs::TDatabaseProperties* Database() const;
  std::string DatabaseName() const;  // "" when none is chosen
  // Chooses Name without signals; false (and the first database chosen) when it is not listed.
  bool SelectDatabase(const std::string& Name);
  // Chooses Name again after a refresh refilled the list, without signals.
  void KeepDatabase(const std::string& Name);

  // The restore points of the chosen database, newest first, none checked.
  void ShowHistory();
  int HistoryRowCount() const;
  void ChooseRestorePoint(const std::string& BackupSetID);
  std::string CheckedHistoryID() const;  // "" while no row is checked

  TFileSet& Files() { return FFiles; }
  const TFileSet& Files() const { return FFiles; }
  // The path typed beside Add, trimmed; the field is emptied.
  std::string TakeTypedFile();
  void DeleteCurrentFile();
  void ClearFiles();

 signals:
  void ModeChanged();
  void ServerChanged();
  void DatabaseChanged();
  void RestorePointChosen();
  void AddRequested();
  void DeleteRequested();
  void PurgeRequested();
  void PasswordRequested();

 private:
  void ChooseRow(int Row);
  void EnableFileButtons();

  QComboBox* ComboBoxSource;
  QStackedWidget* cxPageControlSource;
  QComboBox* ComboBoxHistoryServer;
  QComboBox* ComboBoxDatabase;
  QTableWidget* GridViewHistory;
  QComboBox* ComboBoxFileServer;
  QLineEdit* EditFileName;
  QPushButton* btnAdd;
  QPushButton* btnDelete;
  QPushButton* btnPurge;
  TFileSet FFiles;
};

}  // namespace console::gui::restore
