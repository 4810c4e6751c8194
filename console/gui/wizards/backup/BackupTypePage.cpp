/*
 * Backup-type page of the backup wizard. It offers one backup type through radio buttons, or
 * several through check boxes in the modes UsesTypeCheckBoxes names. It also shows a tree, All
 * then System/User then databases, whose checks mirror the Selected flags in FJob.FDatabases.
 * Changing the type recolours, tooltips and optionally hides the databases by eligibility, clears
 * ineligible selections outside tail-log mode and emits TypeChanged. Clicks in the tree write the
 * job's flags, and RefreshDatabaseStates redraws every check from the job and emits
 * SelectionChanged. ReadDatabases must come before RebuildDatabaseTree, and a database's index in
 * FDatabases is also its entry in FJob.FDatabases. FUpdatingTree mutes itemChanged while the code
 * itself edits the tree.
 */
#include "console/gui/wizards/backup/BackupTypePage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <mutex>

#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/wizards/backup/PageItems.h"

namespace console::gui::backup {
namespace {

// Grey text for databases that do not fit the chosen types.
const QColor kIneligibleText(128, 128, 128);

}  // namespace

TBackupTypePage::TBackupTypePage(jobs::TBackupInfo& Job, QWidget* Parent) : QWidget(Parent), FJob(Job) {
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
  RadioButtonFullBackup->setChecked(true);  // before the handlers: the wizard is not listening yet
  CheckBoxRemoveTruncateLog->setChecked(true);
  // The group keeps the four radios exclusive. Each toggle fires for both the button turning off
  // and the one turning on, so the On filter runs FollowType once per change.
  auto* radios = new QButtonGroup(this);
  for (QRadioButton* radio : {RadioButtonFullBackup, RadioButtonDifferentialBackup, RadioButtonTransactionLog,
                              RadioButtonFileGroup}) {
    radios->addButton(radio);
    typeLayout->addWidget(radio);
    connect(radio, &QRadioButton::toggled, this, [this](bool On) {
      if (On) FollowType();
    });
  }
  for (QCheckBox* box : {CheckBoxFullBackup, CheckBoxDifferentialBackup, CheckBoxTransactionLog, CheckBoxFileGroup}) {
    typeLayout->addWidget(box);
    // Check boxes are not exclusive, so every toggle, on or off, refilters.
    connect(box, &QCheckBox::toggled, this, [this] { FollowType(); });
  }
  typeLayout->addWidget(CheckBoxRemoveTruncateLog);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(types);
  layout->addWidget(VSTDatabase, 1);
  layout->addWidget(CheckBoxFilterDatabase);
  connect(VSTDatabase, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) { DatabaseItemChanged(Item); });
  connect(CheckBoxFilterDatabase, &QCheckBox::toggled, this, [this] { ApplyDatabaseFilter(); });
}

// ---- types -------------------------------------------------------------------------------------

void TBackupTypePage::ApplyMode(TBackupWizardMode Mode) {
  FMode = Mode;
  const bool boxes = UsesTypeCheckBoxes(Mode);
  for (QWidget* radio : std::initializer_list<QWidget*>{RadioButtonFullBackup, RadioButtonDifferentialBackup,
                                                         RadioButtonTransactionLog, RadioButtonFileGroup})
    radio->setVisible(!boxes);
  for (QCheckBox* box : {CheckBoxFullBackup, CheckBoxDifferentialBackup, CheckBoxTransactionLog, CheckBoxFileGroup}) {
    box->setVisible(boxes);
    // Unchecking a box fires its toggled handler, so leaving the check-box modes also refilters
    // the tree.
    if (!boxes) box->setChecked(false);  // edit mode: no type demands schedules
  }
}

// Both branches give flags in the order Full, Differential, Log, Filegroup, so jobs::btLog and
// ChooseType's slots index the same place.
TBackupTypeFlags TBackupTypePage::Types() const {
  if (UsesTypeCheckBoxes(FMode))
    return {CheckBoxFullBackup->isChecked(), CheckBoxDifferentialBackup->isChecked(),
            CheckBoxTransactionLog->isChecked(), CheckBoxFileGroup->isChecked()};
  return {RadioButtonFullBackup->isChecked(), RadioButtonDifferentialBackup->isChecked(),
          RadioButtonTransactionLog->isChecked(), RadioButtonFileGroup->isChecked()};
}

void TBackupTypePage::ChooseType(int Type) {
  // Out-of-range types are ignored. In check-box mode this only adds a type and leaves the others
  // checked.
  if (Type < 0 || Type >= kSlots) return;
  QRadioButton* radios[kSlots] = {RadioButtonFullBackup, RadioButtonDifferentialBackup, RadioButtonTransactionLog,
                                  RadioButtonFileGroup};
  QCheckBox* boxes[kSlots] = {CheckBoxFullBackup, CheckBoxDifferentialBackup, CheckBoxTransactionLog,
                              CheckBoxFileGroup};
  if (UsesTypeCheckBoxes(FMode))
    boxes[Type]->setChecked(true);
  else
    radios[Type]->setChecked(true);
}

bool TBackupTypePage::RemoveTruncateLog() const { return CheckBoxRemoveTruncateLog->isChecked(); }
void TBackupTypePage::SetRemoveTruncateLog(bool On) { CheckBoxRemoveTruncateLog->setChecked(On); }

void TBackupTypePage::FollowType() {
  ApplyDatabaseFilter();
  // The option to remove inactive log entries is only available while the log type is among the
  // chosen types.
  CheckBoxRemoveTruncateLog->setEnabled(Types()[jobs::btLog]);
  emit TypeChanged();
}

// ---- database tree -------------------------------------------------------------------------

void TBackupTypePage::ReadDatabases(jobs::TServerInfo* Server) {
  FDatabases.clear();
  if (!Server) return;
  // The server's lock is held for the whole copy of its FDatabaseCount entries. A null server
  // leaves the list empty and yields a tree with no databases.
  std::lock_guard lock(Server->DataLock());
  for (int i = 0; i < Server->FDatabaseCount; ++i) FDatabases.push_back(Server->FDatabases[static_cast<size_t>(i)]);
}

void TBackupTypePage::RebuildDatabaseTree() {
  FUpdatingTree = true;
  VSTDatabase->clear();
  auto* all = new QTreeWidgetItem(VSTDatabase, {QStringLiteral("All")});
  auto* system = new QTreeWidgetItem(all, {QStringLiteral("System")});
  // System is always made, but User only once some database is not a system one, so every database
  // has a parent.
  QTreeWidgetItem* user = nullptr;
  for (const jobs::TDatabaseProperties& database : FDatabases)
    if (!database.IsSystemDatabase && !user) user = new QTreeWidgetItem(all, {QStringLiteral("User")});
  for (size_t i = 0; i < FDatabases.size(); ++i) {
    auto* item = new QTreeWidgetItem(FDatabases[i].IsSystemDatabase ? system : user, {Q(FDatabases[i].DisplayName)});
    // Only database rows carry kRoleIndex; ApplyDatabaseFilter and DatabaseItemChanged use its
    // absence to tell groups apart.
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
  // The new items start with no check state; the filter pass ends in RefreshDatabaseStates, which
  // sets every check from the job.
  ApplyDatabaseFilter();
}

void TBackupTypePage::ApplyDatabaseFilter() {
  // Nothing to filter before the first RebuildDatabaseTree.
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
    jobs::TDBOptionInfo* entry = FJob.FDatabases.Items(index);
    // A type change unchecks what can no longer be backed up; the tail log backs up the
    // database its caller chose.
    if (!eligible && FMode != M::TailLog) entry->Selected = false;
    item->setForeground(0, eligible ? palette().color(QPalette::Text) : kIneligibleText);
    item->setToolTip(0, Q(DatabaseHint(database, types)));
    // Ineligible rows are hidden only while the filter box is checked; otherwise they stay, greyed
    // and explained by the tooltip.
    item->setHidden(filter && !eligible);
  }
  FUpdatingTree = false;
  RefreshDatabaseStates();
}

void TBackupTypePage::RefreshDatabaseStates() {
  if (VSTDatabase->topLevelItemCount() == 0) return;
  FUpdatingTree = true;
  // Assumes the tree's shape from RebuildDatabaseTree: top item All, then groups, then databases.
  QTreeWidgetItem* all = VSTDatabase->topLevelItem(0);
  for (int g = 0; g < all->childCount(); ++g) {
    QTreeWidgetItem* group = all->child(g);
    for (int d = 0; d < group->childCount(); ++d) {
      QTreeWidgetItem* item = group->child(d);
      const bool selected = FJob.FDatabases.Items(item->data(0, kRoleIndex).toInt())->Selected;
      SetState(item, selected ? Qt::Checked : Qt::Unchecked);
    }
    // A group's state is set only after all its databases, and All after every group, so each
    // parent is worked out from fresh child states.
    SetState(group, Combined(group));
  }
  SetState(all, Combined(all));
  FUpdatingTree = false;
  emit SelectionChanged();
}

void TBackupTypePage::DatabaseItemChanged(QTreeWidgetItem* Item) {
  // Ignores the itemChanged signals that the page's own updates raise.
  if (FUpdatingTree) return;
  const TBackupTypeFlags types = Types();
  const auto eligible = [&](const QTreeWidgetItem* Database) {
    return IsDatabaseEligible(FDatabases[static_cast<size_t>(Database->data(0, kRoleIndex).toInt())], types);
  };
  const auto select = [&](const QTreeWidgetItem* Database, bool On) {
    // Even a checked click leaves an ineligible database unselected, and the redraw at the end
    // unchecks it again.
    FJob.FDatabases.Items(Database->data(0, kRoleIndex).toInt())->Selected = On && eligible(Database);
  };
  const auto applyToGroup = [&](QTreeWidgetItem* Group, TCheckState Asked) {
    int count = 0;
    for (int i = 0; i < Group->childCount(); ++i) count += eligible(Group->child(i)) ? 1 : 0;
    // The group's outcome depends on how many of its databases are eligible, how many it has, its
    // state before the click (kept under kRoleState) and the state asked for.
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
    // A click on All passes each group either unchecked or checked, so a partial state counts as
    // checked.
    for (int g = 0; g < Item->childCount(); ++g) applyToGroup(Item->child(g), asked == csUnchecked ? csUnchecked : csChecked);
  }
  RefreshDatabaseStates();
}


}  // namespace console::gui::backup
