// The backup wizard's page of the filegroups and files.
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/wizards/backup/PageItems.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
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
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "console/core/NodeControl.h"
#include "console/gui/widgets/CompressionList.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/model/JobPassword.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/TaskSteps.h"

namespace console::gui {

using namespace backup;

QWidget* TBackupWizardForm::MakeFileGroupPage() {
  auto* page = new QWidget();
  VSTFileGroup = Named(new QTreeWidget(), "VSTFileGroup");
  VSTFileGroup->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("File Name")});
  VSTFileGroup->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  (new QVBoxLayout(page))->addWidget(VSTFileGroup);
  connect(VSTFileGroup, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) { FileGroupItemChanged(Item); });
  return page;
}

// ---- filegroup tree ------------------------------------------------------------------------

void TBackupWizardForm::LoadFileGroups() {
  VSTFileGroup->clear();
  std::vector<std::string> missing;
  for (const auto& entry : FJob->FDatabases)
    if (entry->Selected && entry->FileGroups.Count() == 0) missing.push_back(entry->DatabaseName);
  jobs::TServerInfo* server = SelectedServer();
  if (missing.empty() || !server) {
    FillFileGroupTree();
    return;
  }
  FBusyPanel->FMessage = msg::kLoadingFileGroups;
  FBusyPanel->SetActive(true);
  const jobs::TConnectionProperties login = server->ConnectionProperties();
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  RunQuery([this, login, missing, started]() -> std::function<void()> {
    // Each database's groups and files, read until the first failure.
    auto loaded = std::make_shared<std::vector<std::pair<std::string, jobs::TFileGroupList>>>();
    try {
      const std::shared_ptr<jobs::TSQLExecuteObject> sql = NewQueryObject(login);
      jobs::SqlQuery& q = sql->Query();
      for (const std::string& name : missing) {
        std::string bracketed;
        for (char c : name) bracketed += c == ']' ? std::string("]]") : std::string(1, c);
        q.SetSQL("USE [" + bracketed + "]");
        q.Execute();
        jobs::TFileGroupList groups;
        jobs::RunSQLTemplate(q, "GetFileGroups", true);
        for (q.First(); !q.Eof(); q.Next()) {
          jobs::TFileGroupInfo* group = groups.Add();
          group->Name = q.FieldByName("Name").AsString();
          group->GroupID = q.FieldByName("ID").AsInteger();
          group->IsDefault = q.FieldByName("IsDefault").AsBoolean();
        }
        jobs::RunSQLTemplate(q, "GetFiles", true);
        for (q.First(); !q.Eof(); q.Next()) {
          for (const auto& group : groups) {
            if (group->Name != q.FieldByName("GroupName").AsString()) continue;
            jobs::TDatabaseFileInfo* file = group->Files.Add();
            file->LogicalName = q.FieldByName("Name").AsString();
            file->PhysicalName = q.FieldByName("FileName").AsString();
            file->FileGroupName = group->Name;
          }
        }
        loaded->emplace_back(name, groups);
      }
    } catch (const std::exception&) {
      // Nothing reaches the user: the databases not read have no rows and Next stays off.
    }
    return [this, loaded, started] {
      for (auto& [name, groups] : *loaded) {
        jobs::TDBOptionInfo* entry = FJob->FDatabases.Find(name);
        if (!entry) continue;
        entry->FileGroups = groups;
        entry->TextToSelection(entry->FileSelection);
      }
      // A quick load keeps the panel up a moment longer, so it does not merely flicker.
      const int wait = started->elapsed() < 2000 ? 1000 : 0;
      QTimer::singleShot(wait, this, [this] {
        FBusyPanel->SetActive(false);
        FillFileGroupTree();
        EndQuery();
      });
    };
  });
}

void TBackupWizardForm::FillFileGroupTree() {
  FUpdatingTree = true;
  VSTFileGroup->clear();
  for (int d = 0; d < FJob->FDatabases.Count(); ++d) {
    const jobs::TDBOptionInfo* entry = FJob->FDatabases.Items(d);
    if (!entry->Selected || entry->FileGroups.Count() == 0) continue;
    auto* database = new QTreeWidgetItem(VSTFileGroup, {Q(entry->DatabaseName)});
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
        fileItem->setData(0, kRoleGroup, g);
      }
    }
  }
  for (QTreeWidgetItemIterator it(VSTFileGroup); *it; ++it) {
    (*it)->setFlags((*it)->flags() | Qt::ItemIsUserCheckable);
    (*it)->setExpanded(true);
  }
  FUpdatingTree = false;
  RefreshFileGroupStates();
}

void TBackupWizardForm::RefreshFileGroupStates() {
  FUpdatingTree = true;
  for (int r = 0; r < VSTFileGroup->topLevelItemCount(); ++r) {
    QTreeWidgetItem* database = VSTFileGroup->topLevelItem(r);
    const jobs::TDBOptionInfo* entry = FJob->FDatabases.Items(database->data(0, kRoleIndex).toInt());
    for (int g = 0; g < database->childCount(); ++g) {
      QTreeWidgetItem* groupItem = database->child(g);
      const jobs::TFileGroupInfo* group = entry->FileGroups.Items(g);
      for (int f = 0; f < groupItem->childCount(); ++f)
        SetState(groupItem->child(f), group->Files.Items(f)->Selected ? Qt::Checked : Qt::Unchecked);
      SetState(groupItem, ToQt(group->SelectionState()));
    }
    SetState(database, ToQt(entry->SelectionState()));
  }
  FUpdatingTree = false;
  UpdateButtons();
}

void TBackupWizardForm::FileGroupItemChanged(QTreeWidgetItem* Item) {
  if (FUpdatingTree) return;
  const bool on = Item->checkState(0) == Qt::Checked;
  QTreeWidgetItem* database = Item;
  while (database->parent()) database = database->parent();
  jobs::TDBOptionInfo* entry = FJob->FDatabases.Items(database->data(0, kRoleIndex).toInt());
  const auto setGroup = [](jobs::TFileGroupInfo& Group, bool On) {
    Group.Selected = On;
    for (const auto& file : Group.Files) file->Selected = On;
  };
  switch (Item->data(0, kRoleLevel).toInt()) {
    case 0:
      for (const auto& group : entry->FileGroups) setGroup(*group, on);
      break;
    case 1: setGroup(*entry->FileGroups.Items(Item->data(0, kRoleIndex).toInt()), on); break;
    default:
      entry->FileGroups.Items(Item->data(0, kRoleGroup).toInt())->Files.Items(Item->data(0, kRoleIndex).toInt())->Selected =
          on;
  }
  // The rows stay (this runs inside the tree's own change notice); only their states follow.
  RefreshFileGroupStates();
}


}  // namespace console::gui
