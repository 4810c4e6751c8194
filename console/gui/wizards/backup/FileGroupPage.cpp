/*
 * ReadFileGroups switches the query to one database and lists its filegroups, then its files. Fill
 * builds a three-level tree (database, group, file) from the job's selected databases that have
 * groups, and stores in each row its position in the job's lists. A box click goes to ItemChanged,
 * which writes the Selected flags, after which RefreshStates redraws every state from the job and
 * emits Changed. FUpdatingTree makes ItemChanged ignore the changes the page makes itself.
 */
#include "console/gui/wizards/backup/FileGroupPage.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/wizards/backup/PageItems.h"
#include "jobs/sql/SQLModule.h"

namespace console::gui::backup {

jobs::TFileGroupList ReadFileGroups(jobs::SqlQuery& Query, const std::string& Database) {
  std::string bracketed;
  // Doubling each closing bracket keeps the name inside the bracketed identifier: a]b becomes
  // [a]]b].
  for (char c : Database) bracketed += c == ']' ? std::string("]]") : std::string(1, c);
  Query.SetSQL("USE [" + bracketed + "]");
  Query.Execute();
  jobs::TFileGroupList groups;
  jobs::RunSQLTemplate(Query, "GetFileGroups", true);
  // Each result row becomes one group, in the order the query returns them.
  for (Query.First(); !Query.Eof(); Query.Next()) {
    jobs::TFileGroupInfo* group = groups.Add();
    group->Name = Query.FieldByName("Name").AsString();
    group->GroupID = Query.FieldByName("ID").AsInteger();
    group->IsDefault = Query.FieldByName("IsDefault").AsBoolean();
  }
  jobs::RunSQLTemplate(Query, "GetFiles", true);
  for (Query.First(); !Query.Eof(); Query.Next()) {
    // A file is attached to the group whose name equals its GroupName. A file matching no group is
    // dropped, and every group's files keep the query's order.
    for (const auto& group : groups) {
      if (group->Name != Query.FieldByName("GroupName").AsString()) continue;
      jobs::TDatabaseFileInfo* file = group->Files.Add();
      file->LogicalName = Query.FieldByName("Name").AsString();
      file->PhysicalName = Query.FieldByName("FileName").AsString();
      file->FileGroupName = group->Name;
    }
  }
  return groups;
}

TFileGroupPage::TFileGroupPage(jobs::TBackupInfo& Job, QWidget* Parent) : QWidget(Parent), FJob(Job) {
  VSTFileGroup = Named(new QTreeWidget(), "VSTFileGroup");
  VSTFileGroup->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("File Name")});
  VSTFileGroup->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  (new QVBoxLayout(this))->addWidget(VSTFileGroup);
  connect(VSTFileGroup, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) { ItemChanged(Item); });
}

void TFileGroupPage::Clear() { VSTFileGroup->clear(); }

void TFileGroupPage::Fill() {
  // Building and flagging the rows raises itemChanged, which ItemChanged ignores while this is
  // set.
  FUpdatingTree = true;
  VSTFileGroup->clear();
  for (int d = 0; d < FJob.FDatabases.Count(); ++d) {
    const jobs::TDBOptionInfo* entry = FJob.FDatabases.Items(d);
    // Unselected databases and those with no groups get no row, so a row's position is not its
    // database's index.
    if (!entry->Selected || entry->FileGroups.Count() == 0) continue;
    auto* database = new QTreeWidgetItem(VSTFileGroup, {Q(entry->DatabaseName)});
    // The job's index, not the row number: with databases 0 and 2 selected, rows 0 and 1 carry 0
    // and 2.
    database->setData(0, kRoleIndex, d);
    database->setData(0, kRoleLevel, 0);
    for (int g = 0; g < entry->FileGroups.Count(); ++g) {
      const jobs::TFileGroupInfo* group = entry->FileGroups.Items(g);
      auto* groupItem = new QTreeWidgetItem(database, {Q(group->Name)});
      groupItem->setData(0, kRoleIndex, g);
      groupItem->setData(0, kRoleLevel, 1);
      for (int f = 0; f < group->Files.Count(); ++f) {
        const jobs::TDatabaseFileInfo* file = group->Files.Items(f);
        auto* fileItem = new QTreeWidgetItem(groupItem, {Q(file->LogicalName), Q(file->PhysicalName)});
        fileItem->setData(0, kRoleIndex, f);
        fileItem->setData(0, kRoleLevel, 2);
        // The default case of ItemChanged needs the group index to find a file row's entry.
        fileItem->setData(0, kRoleGroup, g);
      }
    }
  }
  // Every row becomes checkable, and the rows are expanded, only once the whole tree exists.
  for (QTreeWidgetItemIterator it(VSTFileGroup); *it; ++it) {
    (*it)->setFlags((*it)->flags() | Qt::ItemIsUserCheckable);
    (*it)->setExpanded(true);
  }
  FUpdatingTree = false;
  RefreshStates();
}

// Rows are matched to the job's lists by position: group row g is FileGroups g and file row f is
// Files f. Fill gives every group and file a row, so this holds.
void TFileGroupPage::RefreshStates() {
  FUpdatingTree = true;
  for (int r = 0; r < VSTFileGroup->topLevelItemCount(); ++r) {
    QTreeWidgetItem* database = VSTFileGroup->topLevelItem(r);
    const jobs::TDBOptionInfo* entry = FJob.FDatabases.Items(database->data(0, kRoleIndex).toInt());
    for (int g = 0; g < database->childCount(); ++g) {
      QTreeWidgetItem* groupItem = database->child(g);
      const jobs::TFileGroupInfo* group = entry->FileGroups.Items(g);
      for (int f = 0; f < groupItem->childCount(); ++f)
        SetState(groupItem->child(f), group->Files.Items(f)->Selected ? Qt::Checked : Qt::Unchecked);
      // Group and database rows show the job's SelectionState, not a state counted from their
      // rows.
      SetState(groupItem, ToQt(group->SelectionState()));
    }
    SetState(database, ToQt(entry->SelectionState()));
  }
  FUpdatingTree = false;
  emit Changed();
}

void TFileGroupPage::ItemChanged(QTreeWidgetItem* Item) {
  // Changes made by Fill or RefreshStates stop here.
  if (FUpdatingTree) return;
  // Any state other than Checked counts as off.
  const bool on = Item->checkState(0) == Qt::Checked;
  QTreeWidgetItem* database = Item;
  while (database->parent()) database = database->parent();
  jobs::TDBOptionInfo* entry = FJob.FDatabases.Items(database->data(0, kRoleIndex).toInt());
  const auto setGroup = [](jobs::TFileGroupInfo& Group, bool On) {
    Group.Selected = On;
    for (const auto& file : Group.Files) file->Selected = On;
  };
  switch (Item->data(0, kRoleLevel).toInt()) {
    case 0:
      // A database row sets every group and every file under it.
      for (const auto& group : entry->FileGroups) setGroup(*group, on);
      break;
    // A group row sets the group and all its files.
    case 1: setGroup(*entry->FileGroups.Items(Item->data(0, kRoleIndex).toInt()), on); break;
    default:
      // A file row sets only that file's flag; the group's shown state follows from SelectionState
      // in RefreshStates.
      entry->FileGroups.Items(Item->data(0, kRoleGroup).toInt())->Files.Items(Item->data(0, kRoleIndex).toInt())->Selected =
          on;
  }
  // The rows stay (this runs inside the tree's own change notice); only their states follow.
  RefreshStates();
}

}  // namespace console::gui::backup
