// The backup wizard's page of the backup type and the databases.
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

namespace {

const QColor kIneligibleText(128, 128, 128);

}  // namespace

QWidget* TBackupWizardForm::MakeBackupTypePage() {
  auto* page = new QWidget();
  RadioButtonFullBackup = Named(new QRadioButton(QStringLiteral("Full Database")), "RadioButtonFullBackup");
  RadioButtonDifferentialBackup =
      Named(new QRadioButton(QStringLiteral("Differential Database")), "RadioButtonDifferentialBackup");
  RadioButtonTransactionLog = Named(new QRadioButton(QStringLiteral("Transaction Log")), "RadioButtonTransactionLog");
  RadioButtonFileGroup = Named(new QRadioButton(QStringLiteral("Filegroups or files")), "RadioButtonFileGroup");
  CheckBoxFullBackup = Named(new QCheckBox(QStringLiteral("Full Database")), "CheckBoxFullBackup");
  CheckBoxDifferentialBackup = Named(new QCheckBox(QStringLiteral("Differential Database")), "CheckBoxDifferentialBackup");
  CheckBoxTransactionLog = Named(new QCheckBox(QStringLiteral("Transaction Log")), "CheckBoxTransactionLog");
  CheckBoxFileGroup = Named(new QCheckBox(QStringLiteral("Filegroups or files")), "CheckBoxFileGroup");
  CheckBoxRemoveTruncateLog = Named(new QCheckBox(QStringLiteral("Remove inactive entries from transaction log")),
                                    "CheckBoxRemoveTruncateLog");
  VSTDatabase = Named(new QTreeWidget(), "VSTDatabase");
  VSTDatabase->setHeaderLabels({QStringLiteral("Database")});
  CheckBoxFilterDatabase = Named(
      new QCheckBox(QStringLiteral("Filter list to show only databases eligible for chosen backup type")),
      "CheckBoxFilterDatabase");

  auto* types = new QGroupBox(QStringLiteral("Backup type"));
  auto* typeLayout = new QVBoxLayout(types);
  RadioButtonFullBackup->setChecked(true);  // before the handlers: the other pages do not exist yet
  CheckBoxRemoveTruncateLog->setChecked(true);
  auto* radios = new QButtonGroup(page);
  for (QRadioButton* radio : {RadioButtonFullBackup, RadioButtonDifferentialBackup, RadioButtonTransactionLog,
                              RadioButtonFileGroup}) {
    radios->addButton(radio);
    typeLayout->addWidget(radio);
    connect(radio, &QRadioButton::toggled, this, [this](bool On) {
      if (On) TypeChanged();
    });
  }
  for (QCheckBox* box : {CheckBoxFullBackup, CheckBoxDifferentialBackup, CheckBoxTransactionLog, CheckBoxFileGroup}) {
    typeLayout->addWidget(box);
    connect(box, &QCheckBox::toggled, this, [this] { TypeChanged(); });
  }
  typeLayout->addWidget(CheckBoxRemoveTruncateLog);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(types);
  layout->addWidget(VSTDatabase, 1);
  layout->addWidget(CheckBoxFilterDatabase);
  connect(VSTDatabase, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) { DatabaseItemChanged(Item); });
  connect(CheckBoxFilterDatabase, &QCheckBox::toggled, this, [this] { ApplyDatabaseFilter(); });
  return page;
}

// ---- database tree -------------------------------------------------------------------------

void TBackupWizardForm::RebuildDatabaseTree() {
  FUpdatingTree = true;
  VSTDatabase->clear();
  auto* all = new QTreeWidgetItem(VSTDatabase, {QStringLiteral("All")});
  auto* system = new QTreeWidgetItem(all, {QStringLiteral("System")});
  QTreeWidgetItem* user = nullptr;
  for (const jobs::TDatabaseProperties& database : FDatabases)
    if (!database.IsSystemDatabase && !user) user = new QTreeWidgetItem(all, {QStringLiteral("User")});
  for (size_t i = 0; i < FDatabases.size(); ++i) {
    auto* item = new QTreeWidgetItem(FDatabases[i].IsSystemDatabase ? system : user, {Q(FDatabases[i].DisplayName)});
    item->setData(0, kRoleIndex, static_cast<int>(i));
    item->setIcon(0, Resources().cxImageListTree.Icon(jobs::GetDatabaseImageIndex(FDatabases[i])));
  }
  for (QTreeWidgetItem* node : {all, system, user}) {
    if (!node) continue;
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setExpanded(true);
  }
  for (QTreeWidgetItemIterator it(VSTDatabase); *it; ++it) (*it)->setFlags((*it)->flags() | Qt::ItemIsUserCheckable);
  FUpdatingTree = false;
  ApplyDatabaseFilter();
}

void TBackupWizardForm::ApplyDatabaseFilter() {
  if (VSTDatabase->topLevelItemCount() == 0) return;
  const TBackupTypeFlags types = Types();
  const bool filter = CheckBoxFilterDatabase->isChecked();
  FUpdatingTree = true;
  for (QTreeWidgetItemIterator it(VSTDatabase); *it; ++it) {
    QTreeWidgetItem* item = *it;
    if (!item->data(0, kRoleIndex).isValid()) continue;
    const int index = item->data(0, kRoleIndex).toInt();
    const jobs::TDatabaseProperties& database = FDatabases[static_cast<size_t>(index)];
    const bool eligible = IsDatabaseEligible(database, types);
    jobs::TDBOptionInfo* entry = FJob->FDatabases.Items(index);
    // A type change unchecks what can no longer be backed up; the tail log backs up the
    // database its caller chose.
    if (!eligible && FMode != M::TailLog) entry->Selected = false;
    item->setForeground(0, eligible ? palette().color(QPalette::Text) : kIneligibleText);
    item->setToolTip(0, Q(DatabaseHint(database, types)));
    item->setHidden(filter && !eligible);
  }
  FUpdatingTree = false;
  RefreshDatabaseStates();
}

void TBackupWizardForm::RefreshDatabaseStates() {
  if (VSTDatabase->topLevelItemCount() == 0) return;
  FUpdatingTree = true;
  QTreeWidgetItem* all = VSTDatabase->topLevelItem(0);
  for (int g = 0; g < all->childCount(); ++g) {
    QTreeWidgetItem* group = all->child(g);
    for (int d = 0; d < group->childCount(); ++d) {
      QTreeWidgetItem* item = group->child(d);
      const bool selected = FJob->FDatabases.Items(item->data(0, kRoleIndex).toInt())->Selected;
      SetState(item, selected ? Qt::Checked : Qt::Unchecked);
    }
    SetState(group, Combined(group));
  }
  SetState(all, Combined(all));
  FUpdatingTree = false;
  UpdateButtons();
}

void TBackupWizardForm::DatabaseItemChanged(QTreeWidgetItem* Item) {
  if (FUpdatingTree) return;
  const TBackupTypeFlags types = Types();
  const auto eligible = [&](const QTreeWidgetItem* Database) {
    return IsDatabaseEligible(FDatabases[static_cast<size_t>(Database->data(0, kRoleIndex).toInt())], types);
  };
  const auto select = [&](const QTreeWidgetItem* Database, bool On) {
    FJob->FDatabases.Items(Database->data(0, kRoleIndex).toInt())->Selected = On && eligible(Database);
  };
  const auto applyToGroup = [&](QTreeWidgetItem* Group, TCheckState Asked) {
    int count = 0;
    for (int i = 0; i < Group->childCount(); ++i) count += eligible(Group->child(i)) ? 1 : 0;
    const TCheckState state =
        GroupClickState(count, Group->childCount(), static_cast<TCheckState>(FromQt(static_cast<Qt::CheckState>(
                                                        Group->data(0, kRoleState).toInt()))), Asked);
    for (int i = 0; i < Group->childCount(); ++i) select(Group->child(i), state == csChecked);
  };
  const TCheckState asked = FromQt(Item->checkState(0));
  if (Item->data(0, kRoleIndex).isValid()) {
    select(Item, asked == csChecked);
  } else if (Item->parent()) {
    applyToGroup(Item, asked);
  } else {
    for (int g = 0; g < Item->childCount(); ++g) applyToGroup(Item->child(g), asked == csUnchecked ? csUnchecked : csChecked);
  }
  RefreshDatabaseStates();
}


}  // namespace console::gui
