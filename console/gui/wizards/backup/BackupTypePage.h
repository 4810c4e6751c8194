#pragma once
// The backup wizard's page of the backup type and the databases. One type is chosen by
// radio buttons, or several by check boxes for new jobs; the tree lists the server's
// databases (All, System, User) and greys (or, filtered, hides) those the chosen types
// cannot back up. A database's box is the wizard's job's Selected flag: the page reads
// and writes the job's database entries, one per database it shows, in the same order.
// REQUIRES: the UI thread; the job outlives the page.
#include <QWidget>
#include <vector>

#include "console/core/BackupWizardModel.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"

class QCheckBox;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace console::gui::backup {

class TBackupTypePage : public QWidget {
  Q_OBJECT
 public:
  explicit TBackupTypePage(jobs::TBackupInfo& Job, QWidget* Parent = nullptr);

  // Radio buttons or check boxes as Mode chooses; check boxes hidden are cleared.
  void ApplyMode(TBackupWizardMode Mode);
  TBackupTypeFlags Types() const;
  // Checks Type's radio button or check box (0 .. kJobSlots - 1).
  void ChooseType(int Type);
  bool RemoveTruncateLog() const;
  void SetRemoveTruncateLog(bool On);
  // Follows the chosen types: greys, filters and unchecks the tree, then says TypeChanged.
  void FollowType();

  // The databases of Server (none without one), as read now; the tree is not rebuilt.
  void ReadDatabases(jobs::TServerInfo* Server);
  const std::vector<jobs::TDatabaseProperties>& Databases() const { return FDatabases; }
  // The tree again from the databases and the job's Selected flags.
  void RebuildDatabaseTree();

 signals:
  void TypeChanged();
  // A database box changed the job's selection.
  void SelectionChanged();

 private:
  void DatabaseItemChanged(QTreeWidgetItem* Item);
  void RefreshDatabaseStates();
  void ApplyDatabaseFilter();

  jobs::TBackupInfo& FJob;
  TBackupWizardMode FMode = TBackupWizardMode::BackupNow;
  std::vector<jobs::TDatabaseProperties> FDatabases;  // as read at the server change
  bool FUpdatingTree = false;
  QRadioButton* RadioButtonFullBackup;
  QRadioButton* RadioButtonDifferentialBackup;
  QRadioButton* RadioButtonTransactionLog;
  QRadioButton* RadioButtonFileGroup;
  QCheckBox* CheckBoxFullBackup;
  QCheckBox* CheckBoxDifferentialBackup;
  QCheckBox* CheckBoxTransactionLog;
  QCheckBox* CheckBoxFileGroup;
  QCheckBox* CheckBoxRemoveTruncateLog;
  QTreeWidget* VSTDatabase;
  QCheckBox* CheckBoxFilterDatabase;
};

}  // namespace console::gui::backup
