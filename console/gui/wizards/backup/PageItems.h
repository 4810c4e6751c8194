#pragma once
// What the backup wizard's pages share: the roles of their tree rows, check states
// between the trees and the job, and the text conversions. REQUIRES: the UI thread.
#include <QString>
#include <QStringList>
#include <string>

#include "console/core/BackupWizardModel.h"
#include "jobs/model/BackupInfo.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace console::gui::backup {

using M = TBackupWizardMode;
constexpr int kSlots = jobs::TBackupInfo::kJobSlots;
constexpr int kRoleIndex = Qt::UserRole;       // database / schedule / template index, or job-name type
constexpr int kRoleState = Qt::UserRole + 1;   // the check state last shown (the tree's "old" state)
constexpr int kRoleLevel = Qt::UserRole + 2;   // filegroup tree: 0 database, 1 group, 2 file
constexpr int kRoleGroup = Qt::UserRole + 3;   // filegroup tree: group index of a file row

QString Q(const std::string& Text);
std::string U(const QString& Text);
// A named list of Columns without a tree, one row selected at a time.
QTreeWidget* MakeList(const char* Name, const QStringList& Columns);
Qt::CheckState ToQt(int State);
TCheckState FromQt(Qt::CheckState State);
// The state a parent shows for its children's states.
Qt::CheckState Combined(const QTreeWidgetItem* Parent);
// Shows State and remembers it as the state last shown.
void SetState(QTreeWidgetItem* Item, Qt::CheckState State);

}  // namespace console::gui::backup
