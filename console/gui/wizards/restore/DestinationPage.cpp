// The restore wizard's destination page: the database and its files.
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

void TRestoreWizardForm::BuildDestinationPage() {
  auto* page = new QWidget();
  RadioButtonExistDatabase = Named(new QRadioButton(QStringLiteral("Overwrite existing database"), page),
                                   "RadioButtonExistDatabase");
  RadioButtonExistDatabase->setChecked(true);
  ComboBoxExistDatabase = Named(new QComboBox(page), "ComboBoxExistDatabase");
  RadioButtonNewBackup = Named(new QRadioButton(QStringLiteral("Create new database"), page), "RadioButtonNewBackup");
  EditNewBackup = Named(new QLineEdit(page), "EditNewBackup");
  LabelCheckName = NewLabel("LabelCheckName", msg::kNameExists, page);
  LabelCheckDatabase = NewLabel("LabelCheckDatabase", msg::kNotRestoring, page);
  LabelConnections = NewLabel("LabelConnections", QString(), page);
  LabelConnections->setWordWrap(true);
  for (QLabel* warning : {LabelCheckName, LabelCheckDatabase, LabelConnections}) {
    warning->setStyleSheet(QStringLiteral("color: rgb(192,0,0);"));
    warning->hide();
  }
  CheckBoxCloseConnections = Named(new QCheckBox(msg::kCloseConnections, page), "CheckBoxCloseConnections");
  PropertiesFileGroup = Named(new QTreeWidget(page), "PropertiesFileGroup");
  PropertiesFileGroup->setColumnCount(2);
  PropertiesFileGroup->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Value")});
  PropertiesFileGroup->header()->resizeSection(0, 170);
  PropertiesFileGroup->setEditTriggers(QAbstractItemView::NoEditTriggers);  // only values are edited, below
  auto* root = new QTreeWidgetItem(PropertiesFileGroup, {QStringLiteral("File Groups"), QString()});
  root->setData(0, Qt::UserRole, -1);
  btnBrowseTreeItem = Named(new QPushButton(QStringLiteral("..."), page), "btnBrowseTreeItem");
  btnBrowseTreeItem->setToolTip(QStringLiteral("Choose the folder or file of the selected item on the server"));
  auto* layout = new QGridLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("<b>Destination database</b>"), page), 0, 0, 1, 2);
  layout->addWidget(RadioButtonExistDatabase, 1, 0);
  layout->addWidget(ComboBoxExistDatabase, 1, 1);
  layout->addWidget(RadioButtonNewBackup, 2, 0);
  layout->addWidget(EditNewBackup, 2, 1);
  layout->addWidget(LabelCheckName, 3, 0, 1, 2);
  layout->addWidget(LabelCheckDatabase, 4, 0, 1, 2);
  layout->addWidget(LabelConnections, 5, 0, 1, 2);
  layout->addWidget(CheckBoxCloseConnections, 6, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("<b>Filegroups and files</b>"), page), 7, 0, 1, 2);
  layout->addWidget(PropertiesFileGroup, 8, 0, 1, 2);
  layout->addWidget(btnBrowseTreeItem, 9, 1, Qt::AlignRight);
  layout->setRowStretch(8, 1);
  AddPage(page, msg::kRestoreTitleDestination);
  for (QRadioButton* radio : {RadioButtonExistDatabase, RadioButtonNewBackup})
    connect(radio, &QRadioButton::toggled, this, [this](bool On) {
      if (On) DestinationChanged();
    });
  connect(ComboBoxExistDatabase, &QComboBox::currentIndexChanged, this, [this] { DestinationChanged(); });
  connect(EditNewBackup, &QLineEdit::textChanged, this, [this] { DestinationChanged(); });
  connect(btnBrowseTreeItem, &QPushButton::clicked, this,
          [this] { PropertiesFileGroupExecute(PropertiesFileGroup->currentItem()); });
  connect(PropertiesFileGroup, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item, int Column) {
    if (Column == 0)
      PropertiesFileGroupExecute(Item);
    else if (Item->flags() & Qt::ItemIsEditable)
      PropertiesFileGroup->editItem(Item, 1);  // names and folders may be typed as well
  });
}

void TRestoreWizardForm::EnterDestination() {
  std::string source;
  if (!HistoryMode()) {
    if (FValidation.MultiDatabase) {
      const QSignalBlocker block(ComboBoxExistDatabase);
      ComboBoxExistDatabase->setCurrentIndex(-1);
      SetPageTag(kPageBackupLog, 1);
      FLastPreselected.clear();
    } else if (FBrowsedFiles.Count() > 0) {
      source = FBrowsedFiles.Items(0)->FDatabaseName;
    }
  } else if (const jobs::TDatabaseProperties* database = SelectedDatabase(ComboBoxDatabase)) {
    source = database->Name;
  }
  if (!source.empty() && source != FLastPreselected) {
    FLastPreselected = source;
    RadioButtonExistDatabase->setChecked(true);
    SelectDatabase(ComboBoxExistDatabase, source);
  }
  if (FValidation.FullCount == 0) RadioButtonExistDatabase->setChecked(true);
  RadioButtonExistDatabase->setEnabled(!FValidation.MultiDatabase);
  RadioButtonNewBackup->setEnabled(FValidation.FullCount > 0 && !FValidation.MultiDatabase);
  DestinationChanged();
  RadioButtonBackupLog->setChecked(true);
}

void TRestoreWizardForm::DestinationChanged() {
  ComboBoxExistDatabase->setEnabled(RadioButtonExistDatabase->isChecked() && RadioButtonExistDatabase->isEnabled());
  EditNewBackup->setEnabled(RadioButtonNewBackup->isChecked() && RadioButtonNewBackup->isEnabled());
  CheckBoxCloseConnections->setVisible(RadioButtonExistDatabase->isChecked());
  if (ActivePage() == kPageDestination) CountConnections();
  if (RadioButtonNewBackup->isChecked()) {
    SetPageTag(kPageBackupLog, 1);
  } else if (const jobs::TDatabaseProperties* database = SelectedDatabase(ComboBoxExistDatabase)) {
    try {
      SetPageTag(kPageBackupLog, jobs::GetBackupExclusionReason(*database, false, false, true, false).empty() ? 0 : 1);
    } catch (const std::exception&) {
      SetPageTag(kPageBackupLog, 0);
    }
  }
  BuildFileTree();
  UpdateButtons();
}

void TRestoreWizardForm::BuildFileTree() {
  jobs::TServerInfo* server = ActiveServer();
  jobs::TRestoreFileList& files = ActiveFiles();
  if (files.Count() == 0 || !server || ComboBoxExistDatabase->count() == 0) return;
  QTreeWidgetItem* root = PropertiesFileGroup->topLevelItem(0);
  qDeleteAll(root->takeChildren());
  root->setText(1, Q(server->FServerProperties.DataDirectory));
  const std::string destination = DestinationName();
  if (!destination.empty()) {
    files.Sort();
    const jobs::TRestoreFileInfo* newest = nullptr;
    for (int i = 0; i < files.Count(); ++i)
      if (files.Items(i)->FStatus == 0) newest = files.Items(i);
    if (newest) {
      const TFileTree tree = console::BuildFileTree(*newest, server->FServerProperties.DataDirectory, destination);
      for (size_t g = 0; g < tree.Groups.size(); ++g) {
        auto* group = new QTreeWidgetItem(root, {Q(tree.Groups[g].Name), QString()});
        group->setData(0, Qt::UserRole, -2);
        for (const TTreeFile& file : tree.Groups[g].Files) {
          auto* item = new QTreeWidgetItem(group, {Q(file.LogicalName), Q(file.Value)});
          item->setData(0, Qt::UserRole, static_cast<int>(g));
          item->setData(1, Qt::UserRole, Q(file.FileType));
        }
      }
    }
  }
  // Only a restore that brings the data files (a full backup) may put them elsewhere.
  const bool editable = FValidation.FullCount > 0;
  std::vector<QTreeWidgetItem*> items{root};
  for (int g = 0; g < root->childCount(); ++g) {
    items.push_back(root->child(g));
    for (int f = 0; f < root->child(g)->childCount(); ++f) items.push_back(root->child(g)->child(f));
  }
  for (QTreeWidgetItem* item : items) {
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    item->setFlags(editable ? flags | Qt::ItemIsEditable : flags);
  }
  btnBrowseTreeItem->setEnabled(editable);
  PropertiesFileGroup->expandAll();
}

TFileTree TRestoreWizardForm::TreeFromView() const {
  TFileTree tree;
  const QTreeWidgetItem* root = PropertiesFileGroup->topLevelItem(0);
  tree.Root = root->text(1).toStdString();
  for (int g = 0; g < root->childCount(); ++g) {
    const QTreeWidgetItem* groupItem = root->child(g);
    TTreeGroup& group = tree.Groups.emplace_back();
    group.Name = groupItem->text(0).toStdString();
    group.Value = groupItem->text(1).toStdString();
    for (int f = 0; f < groupItem->childCount(); ++f) {
      const QTreeWidgetItem* item = groupItem->child(f);
      group.Files.push_back({item->data(1, Qt::UserRole).toString().toStdString(), item->text(0).toStdString(),
                             item->text(1).toStdString()});
    }
  }
  return tree;
}

void TRestoreWizardForm::TreeToView(const TFileTree& Tree) {
  QTreeWidgetItem* root = PropertiesFileGroup->topLevelItem(0);
  root->setText(1, Q(Tree.Root));
  for (int g = 0; g < root->childCount() && g < static_cast<int>(Tree.Groups.size()); ++g) {
    const TTreeGroup& group = Tree.Groups[static_cast<size_t>(g)];
    root->child(g)->setText(1, Q(group.Value));
    for (int f = 0; f < root->child(g)->childCount() && f < static_cast<int>(group.Files.size()); ++f)
      root->child(g)->child(f)->setText(1, Q(group.Files[static_cast<size_t>(f)].Value));
  }
}

void TRestoreWizardForm::PropertiesFileGroupExecute(QTreeWidgetItem* Item) {
  jobs::TServerInfo* server = ActiveServer();
  if (!server || !Item || !(Item->flags() & Qt::ItemIsEditable)) return;
  TFileTree tree = TreeFromView();
  const int kind = Item->data(0, Qt::UserRole).toInt();
  if (kind == -1) {
    if (auto folder = FPickServerFolder(this, *server, tree.Root, fkDatabaseFiles)) ChooseRootFolder(tree, *folder);
  } else if (kind == -2) {
    const auto group = static_cast<size_t>(Item->parent()->indexOfChild(Item));
    if (auto folder = FPickServerFolder(this, *server, tree.Groups[group].Value, fkDatabaseFiles))
      ChooseGroupFolder(tree, group, *folder);
  } else {
    const auto group = static_cast<size_t>(kind);
    const auto file = static_cast<size_t>(Item->parent()->indexOfChild(Item));
    const std::string start = ItemFolder(tree, tree.Groups[group]) + tree.Groups[group].Files[file].Value;
    const std::vector<std::string> paths = FPickServerFiles(this, *server, start, fkDatabaseFiles, false);
    if (!paths.empty()) ChooseFilePath(tree, group, file, paths.front());
  }
  TreeToView(tree);
}

void TRestoreWizardForm::CountConnections() {
  LabelConnections->hide();
  if (FCountThread.joinable()) FCountThread.join();
  jobs::TServerInfo* server = ActiveServer();
  const std::string database = RadioButtonExistDatabase->isChecked() ? DestinationName() : std::string();
  if (!server || database.empty()) return;
  QPointer<TRestoreWizardForm> self(this);
  FCountThread = std::thread([this, self, database, connection = server->ConnectionProperties()] {
    int count = -1;
    try {
      jobs::TSQLExecuteObject sql(connection);
      count = OtherConnections(sql.Query(), database);
    } catch (const std::exception&) {
      // Not told: the restore itself says so if the database is in use.
    }
    QMetaObject::invokeMethod(self, [this, database, count] { ConnectionsCounted(database, count); }, Qt::QueuedConnection);
  });
}

void TRestoreWizardForm::ConnectionsCounted(const std::string& Database, int Count) {
  if (!RadioButtonExistDatabase->isChecked() || DestinationName() != Database) return;  // chosen otherwise since
  LabelConnections->setText(Count == 1 ? msg::kDatabaseInUseOnce.arg(Q(Database))
                                       : msg::kDatabaseInUse.arg(Q(Database)).arg(Count));
  LabelConnections->setVisible(Count > 0);
}

bool TRestoreWizardForm::CanLeaveDestination() const {
  jobs::TServerInfo* server = ActiveServer();
  const std::string newName = EditNewBackup->text().toStdString();
  const bool creating = RadioButtonNewBackup->isChecked();
  LabelCheckName->setVisible(creating && !newName.empty() && server && server->IndexOfDatabase(newName) >= 0);
  bool notRestoring = false;
  if (const jobs::TDatabaseProperties* database = SelectedDatabase(ComboBoxExistDatabase); database && !creating) {
    notRestoring = FValidation.FullCount == 0 && FValidation.FileGroupCount == 0 && !database->IsRestoring &&
                   !database->IsRecovering && !database->IsInStandby;
  }
  LabelCheckDatabase->setVisible(notRestoring);
  if (creating && newName.empty()) return false;
  if (!creating && !FValidation.MultiDatabase && DestinationName().empty()) return false;
  return LabelCheckName->isHidden() && !notRestoring;
}

}  // namespace console::gui
