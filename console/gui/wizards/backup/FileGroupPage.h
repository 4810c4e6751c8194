#pragma once
// The backup wizard's page of the filegroups and files: a tree of the selected databases
// whose groups are known, their groups and files, each with a box. A box is the Selected
// flag of the wizard's job's group or file; the page reads and writes them. Reading the
// groups from the server is the wizard's (on its worker, through ReadFileGroups).
// REQUIRES: the UI thread; the job outlives the page.
#include <QWidget>
#include <string>

#include "jobs/model/BackupInfo.h"
#include "jobs/sql/SqlConnection.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace console::gui::backup {

// The groups and files of Database, read through Query (which it leaves in Database).
// Throws std::exception when the server refuses. Any thread.
jobs::TFileGroupList ReadFileGroups(jobs::SqlQuery& Query, const std::string& Database);

class TFileGroupPage : public QWidget {
  Q_OBJECT
 public:
  explicit TFileGroupPage(jobs::TBackupInfo& Job, QWidget* Parent = nullptr);

  void Clear();
  // The tree again from the job's selected databases that have groups.
  void Fill();

 signals:
  // A box changed the job's selection.
  void Changed();

 private:
  // Check states of the rows from the job's selection flags.
  void RefreshStates();
  void ItemChanged(QTreeWidgetItem* Item);

  jobs::TBackupInfo& FJob;
  QTreeWidget* VSTFileGroup;
  bool FUpdatingTree = false;
};

}  // namespace console::gui::backup
