/*
 * Runs the restore wizard's destination page. The user either overwrites an existing database
 * chosen in a combo or creates one under a typed name, and a tree of filegroups and files holds
 * where the restored files go. The selection helpers move the combo with its signals blocked and
 * emit Changed themselves where needed. ShowFileTree builds the tree from the file list, Tree and
 * TreeToView convert between the view and a TFileTree, and BrowseItem edits a copy of that tree
 * through the server pickers. CountConnections counts other connections on a worker thread and
 * posts the result back, where ConnectionsCounted drops it if the choice has changed; the
 * destructor joins that thread.
 */
#include "console/gui/wizards/restore/DestinationPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <exception>

#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui::restore {

TDestinationPage::TDestinationPage(TPageServices Services, QWidget* Parent)
    : QWidget(Parent), FServices(std::move(Services)) {
  RadioButtonExistDatabase = Named(new QRadioButton(QStringLiteral("Overwrite existing database"), this),
                                   "RadioButtonExistDatabase");
  RadioButtonExistDatabase->setChecked(true);
  ComboBoxExistDatabase = Named(new QComboBox(this), "ComboBoxExistDatabase");
  RadioButtonNewBackup = Named(new QRadioButton(QStringLiteral("Create new database"), this), "RadioButtonNewBackup");
  EditNewBackup = Named(new QLineEdit(this), "EditNewBackup");
  LabelCheckName = NewLabel("LabelCheckName", msg::kNameExists, this);
  LabelCheckDatabase = NewLabel("LabelCheckDatabase", msg::kNotRestoring, this);
  LabelConnections = NewLabel("LabelConnections", QString(), this);
  LabelConnections->setWordWrap(true);
  for (QLabel* warning : {LabelCheckName, LabelCheckDatabase, LabelConnections}) {
    warning->setStyleSheet(QStringLiteral("color: rgb(192,0,0);"));
    warning->hide();
  }
  CheckBoxCloseConnections = Named(new QCheckBox(msg::kCloseConnections, this), "CheckBoxCloseConnections");
  PropertiesFileGroup = Named(new QTreeWidget(this), "PropertiesFileGroup");
  PropertiesFileGroup->setColumnCount(2);
  PropertiesFileGroup->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Value")});
  PropertiesFileGroup->header()->resizeSection(0, 170);
  PropertiesFileGroup->setEditTriggers(QAbstractItemView::NoEditTriggers);  // only values are edited, below
  auto* root = new QTreeWidgetItem(PropertiesFileGroup, {QStringLiteral("File Groups"), QString()});
  // The UserRole value in column 0 marks each row's kind: -1 for the root, -2 for a filegroup, and
  // 0 or more for a file, holding the index of its group.
  root->setData(0, Qt::UserRole, -1);
  btnBrowseTreeItem = Named(new QPushButton(QStringLiteral("..."), this), "btnBrowseTreeItem");
  btnBrowseTreeItem->setToolTip(QStringLiteral("Choose the folder or file of the selected item on the server"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("<b>Destination database</b>"), this), 0, 0, 1, 2);
  layout->addWidget(RadioButtonExistDatabase, 1, 0);
  layout->addWidget(ComboBoxExistDatabase, 1, 1);
  layout->addWidget(RadioButtonNewBackup, 2, 0);
  layout->addWidget(EditNewBackup, 2, 1);
  layout->addWidget(LabelCheckName, 3, 0, 1, 2);
  layout->addWidget(LabelCheckDatabase, 4, 0, 1, 2);
  layout->addWidget(LabelConnections, 5, 0, 1, 2);
  layout->addWidget(CheckBoxCloseConnections, 6, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("<b>Filegroups and files</b>"), this), 7, 0, 1, 2);
  layout->addWidget(PropertiesFileGroup, 8, 0, 1, 2);
  layout->addWidget(btnBrowseTreeItem, 9, 1, Qt::AlignRight);
  layout->setRowStretch(8, 1);
  // Only the radio being turned on emits, so one switch produces one Changed rather than two.
  for (QRadioButton* radio : {RadioButtonExistDatabase, RadioButtonNewBackup})
    connect(radio, &QRadioButton::toggled, this, [this](bool On) {
      if (On) emit Changed();
    });
  connect(ComboBoxExistDatabase, &QComboBox::currentIndexChanged, this, [this] { emit Changed(); });
  connect(EditNewBackup, &QLineEdit::textChanged, this, [this] { emit Changed(); });
  connect(btnBrowseTreeItem, &QPushButton::clicked, this, [this] { BrowseItem(PropertiesFileGroup->currentItem()); });
  // A double click in column 0 opens the picker. In column 1 it starts typing, but only on rows
  // that ShowFileTree made editable.
  connect(PropertiesFileGroup, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item, int Column) {
    if (Column == 0)
      BrowseItem(Item);
    else if (Item->flags() & Qt::ItemIsEditable)
      PropertiesFileGroup->editItem(Item, 1);  // names and folders may be typed as well
  });
}

// The thread is joined because destroying a joinable std::thread calls std::terminate.
TDestinationPage::~TDestinationPage() {
  if (FCountThread.joinable()) FCountThread.join();
}

void TDestinationPage::ShowDatabases() { FillDatabaseCombo(ComboBoxExistDatabase, FServices.Server()); }
std::string TDestinationPage::ChosenDatabaseName() const {
  // Each item's data holds the database name; with no item current, the result is "".
  return ComboBoxExistDatabase->currentData().toString().toStdString();
}

void TDestinationPage::KeepDatabase(const std::string& Name) {
  // The combo moves without emitting Changed. An unknown Name gives index -1, leaving no database
  // chosen.
  const QSignalBlocker block(ComboBoxExistDatabase);
  ComboBoxExistDatabase->setCurrentIndex(ComboBoxExistDatabase->findData(Q(Name)));
}

void TDestinationPage::SelectDatabase(const std::string& Name) {
  const int match = ComboBoxExistDatabase->findData(Q(Name));
  {
    const QSignalBlocker block(ComboBoxExistDatabase);
    // An unknown name falls back to the first item, unless the combo is empty, where -1 stays. For
    // example, "Sales" missing from [A, B] selects A, and then the line below switches to a new
    // database named Sales.
    ComboBoxExistDatabase->setCurrentIndex(match >= 0 || ComboBoxExistDatabase->count() == 0 ? match : 0);
  }
  // ChooseNewDatabase emits Changed itself, so an unknown name produces two Changed signals.
  if (match < 0) ChooseNewDatabase(Name);
  emit Changed();
}

void TDestinationPage::ChooseNewDatabase(const std::string& Name) {
  RadioButtonNewBackup->setChecked(true);
  EditNewBackup->setText(Q(Name));
  emit Changed();
}

void TDestinationPage::Preselect(const std::string& Name) {
  // Empty names and repeats of the last preselected name are ignored, so the user's own later
  // choice survives repeated calls with the same name. ChooseNoDatabase forgets the last name.
  if (Name.empty() || Name == FLastPreselected) return;
  FLastPreselected = Name;
  // The overwrite radio is set first, because SelectDatabase may switch to a new database when the
  // name is unknown.
  RadioButtonExistDatabase->setChecked(true);
  SelectDatabase(Name);
}

void TDestinationPage::ChooseNoDatabase() {
  const QSignalBlocker block(ComboBoxExistDatabase);
  ComboBoxExistDatabase->setCurrentIndex(-1);
  FLastPreselected.clear();
}

void TDestinationPage::Offer(const TFileValidation& Validation) {
  // Without a full backup, the overwrite radio is forced on and the new-database radio is
  // disabled. A multi-database set disables both radios.
  if (Validation.FullCount == 0) RadioButtonExistDatabase->setChecked(true);
  RadioButtonExistDatabase->setEnabled(!Validation.MultiDatabase);
  RadioButtonNewBackup->setEnabled(Validation.FullCount > 0 && !Validation.MultiDatabase);
}

bool TDestinationPage::Overwrite() const { return RadioButtonExistDatabase->isChecked(); }
bool TDestinationPage::NewDatabase() const { return RadioButtonNewBackup->isChecked(); }
bool TDestinationPage::CloseConnections() const { return CheckBoxCloseConnections->isChecked(); }

std::string TDestinationPage::Name() const {
  // For a new database, the typed text is returned as it is, possibly empty.
  if (!RadioButtonExistDatabase->isChecked()) return EditNewBackup->text().toStdString();
  const jobs::TDatabaseProperties* database = ChosenDatabase(FServices.Server(), ComboBoxExistDatabase);
  // A disabled combo, or no chosen database, gives "".
  return database && ComboBoxExistDatabase->isEnabled() ? database->Name : std::string();
}

std::optional<int> TDestinationPage::BackupLogTag() const {
  // Returns 1 for a new database. For an existing one, it returns 0 when GetBackupExclusionReason
  // gives no reason with these flags and 1 otherwise, or 0 if that call throws. It returns nullopt
  // when no database is chosen.
  if (RadioButtonNewBackup->isChecked()) return 1;
  const jobs::TDatabaseProperties* database = ChosenDatabase(FServices.Server(), ComboBoxExistDatabase);
  if (!database) return std::nullopt;
  try {
    return jobs::GetBackupExclusionReason(*database, false, false, true, false).empty() ? 0 : 1;
  } catch (const std::exception&) {
    return 0;
  }
}

void TDestinationPage::ShowChoice() {
  // Each input is enabled only while its radio is both checked and enabled.
  ComboBoxExistDatabase->setEnabled(RadioButtonExistDatabase->isChecked() && RadioButtonExistDatabase->isEnabled());
  EditNewBackup->setEnabled(RadioButtonNewBackup->isChecked() && RadioButtonNewBackup->isEnabled());
  // The close-connections box is shown only while overwriting.
  CheckBoxCloseConnections->setVisible(RadioButtonExistDatabase->isChecked());
}

void TDestinationPage::ShowFileTree(jobs::TRestoreFileList& Files, bool Editable) {
  jobs::TServerInfo* server = FServices.Server();
  // With no files, no server or an empty combo, the method returns early and leaves the previous
  // tree untouched.
  if (Files.Count() == 0 || !server || ComboBoxExistDatabase->count() == 0) return;
  QTreeWidgetItem* root = PropertiesFileGroup->topLevelItem(0);
  // takeChildren detaches the old groups from the root, and qDeleteAll frees them.
  qDeleteAll(root->takeChildren());
  root->setText(1, Q(server->FServerProperties.DataDirectory));
  const std::string destination = Name();
  // With no destination name, only the root row is left, showing the data directory.
  if (!destination.empty()) {
    // After sorting, the loop keeps the last file whose FStatus is 0, and the tree is built from
    // that file alone.
    Files.Sort();
    const jobs::TRestoreFileInfo* newest = nullptr;
    for (int i = 0; i < Files.Count(); ++i)
      if (Files.Items(i)->FStatus == 0) newest = Files.Items(i);
    if (newest) {
      const TFileTree tree = console::BuildFileTree(*newest, server->FServerProperties.DataDirectory, destination);
      for (size_t g = 0; g < tree.Groups.size(); ++g) {
        auto* group = new QTreeWidgetItem(root, {Q(tree.Groups[g].Name), QString()});
        group->setData(0, Qt::UserRole, -2);
        for (const TTreeFile& file : tree.Groups[g].Files) {
          auto* item = new QTreeWidgetItem(group, {Q(file.LogicalName), Q(file.Value)});
          // A file row keeps its group's index in column 0 and its file type in column 1, and Tree
          // reads both back.
          item->setData(0, Qt::UserRole, static_cast<int>(g));
          item->setData(1, Qt::UserRole, Q(file.FileType));
        }
      }
    }
  }
  // Flags are set on every row after the rebuild, root included. With Editable false, nothing can
  // be typed into or browsed.
  std::vector<QTreeWidgetItem*> items{root};
  for (int g = 0; g < root->childCount(); ++g) {
    items.push_back(root->child(g));
    for (int f = 0; f < root->child(g)->childCount(); ++f) items.push_back(root->child(g)->child(f));
  }
  for (QTreeWidgetItem* item : items) {
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    item->setFlags(Editable ? flags | Qt::ItemIsEditable : flags);
  }
  btnBrowseTreeItem->setEnabled(Editable);
  PropertiesFileGroup->expandAll();
}

// Rows are read back by position. The file type comes from the UserRole data, not from any shown
// text.
TFileTree TDestinationPage::Tree() const {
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

void TDestinationPage::TreeToView(const TFileTree& Tree) {
  QTreeWidgetItem* root = PropertiesFileGroup->topLevelItem(0);
  root->setText(1, Q(Tree.Root));
  // Only values are written back, matched by position and stopping at the shorter of the view and
  // the tree, so names and row kinds stay unchanged.
  for (int g = 0; g < root->childCount() && g < static_cast<int>(Tree.Groups.size()); ++g) {
    const TTreeGroup& group = Tree.Groups[static_cast<size_t>(g)];
    root->child(g)->setText(1, Q(group.Value));
    for (int f = 0; f < root->child(g)->childCount() && f < static_cast<int>(group.Files.size()); ++f)
      root->child(g)->child(f)->setText(1, Q(group.Files[static_cast<size_t>(f)].Value));
  }
}

void TDestinationPage::BrowseItem(QTreeWidgetItem* Item) {
  jobs::TServerInfo* server = FServices.Server();
  // Browsing needs a server and an editable row; otherwise the click is ignored.
  if (!server || !Item || !(Item->flags() & Qt::ItemIsEditable)) return;
  // The picker works on a copy of the whole tree, and TreeToView then writes every value back, not
  // just the value of the clicked row.
  TFileTree tree = Tree();
  const int kind = Item->data(0, Qt::UserRole).toInt();
  if (kind == -1) {
    if (auto folder = (*FServices.PickFolder)(window(), *server, tree.Root, fkDatabaseFiles)) ChooseRootFolder(tree, *folder);
  } else if (kind == -2) {
    // A group's index is its position under the root.
    const auto group = static_cast<size_t>(Item->parent()->indexOfChild(Item));
    if (auto folder = (*FServices.PickFolder)(window(), *server, tree.Groups[group].Value, fkDatabaseFiles))
      ChooseGroupFolder(tree, group, *folder);
  } else {
    const auto group = static_cast<size_t>(kind);
    const auto file = static_cast<size_t>(Item->parent()->indexOfChild(Item));
    // The file picker starts at ItemFolder's result with the file's current value appended
    // directly.
    const std::string start = ItemFolder(tree, tree.Groups[group]) + tree.Groups[group].Files[file].Value;
    const std::vector<std::string> paths = (*FServices.PickFiles)(window(), *server, start, fkDatabaseFiles, false);
    // Only the first chosen path is used, and an empty result leaves the tree unchanged.
    if (!paths.empty()) ChooseFilePath(tree, group, file, paths.front());
  }
  TreeToView(tree);
}

void TDestinationPage::CountConnections() {
  // The old warning is hidden before a new count, so a stale number is never shown.
  LabelConnections->hide();
  // Any previous count is joined first, so at most one worker runs. The UI thread waits until that
  // query ends.
  if (FCountThread.joinable()) FCountThread.join();
  jobs::TServerInfo* server = FServices.Server();
  // Connections are counted only while overwriting an existing database.
  const std::string database = RadioButtonExistDatabase->isChecked() ? Name() : std::string();
  if (!server || database.empty()) return;
  QPointer<TDestinationPage> self(this);
  // The worker receives copies of the database name and the connection properties, and reads no
  // widget.
  FCountThread = std::thread([this, self, database, connection = server->ConnectionProperties()] {
    // -1 remains when the query throws, and ConnectionsCounted then keeps the label hidden.
    int count = -1;
    try {
      jobs::TSQLExecuteObject sql(connection);
      count = OtherConnections(sql.Query(), database);
    } catch (const std::exception&) {
      // Not told: the restore itself says so if the database is in use.
    }
    // The result is queued with self as the context, so ConnectionsCounted runs on the page's
    // thread, and Qt drops the call if the page is destroyed first.
    QMetaObject::invokeMethod(self, [this, database, count] { ConnectionsCounted(database, count); }, Qt::QueuedConnection);
  });
}

void TDestinationPage::ConnectionsCounted(const std::string& Database, int Count) {
  // For example, a count for database A that arrives after the user switched to B is dropped.
  if (!RadioButtonExistDatabase->isChecked() || Name() != Database) return;  // chosen otherwise since
  // A count of 1 uses the singular message, and a count of 0 or -1 hides the label.
  LabelConnections->setText(Count == 1 ? msg::kDatabaseInUseOnce.arg(Q(Database))
                                       : msg::kDatabaseInUse.arg(Q(Database)).arg(Count));
  LabelConnections->setVisible(Count > 0);
}

// Although the method is const, it also shows or hides the two warnings as it decides.
bool TDestinationPage::CanLeave(const TFileValidation& Validation) const {
  jobs::TServerInfo* server = FServices.Server();
  const std::string newName = EditNewBackup->text().toStdString();
  const bool creating = RadioButtonNewBackup->isChecked();
  // The name warning shows only while creating a database with a non-empty name that the server
  // already has.
  LabelCheckName->setVisible(creating && !newName.empty() && server && server->IndexOfDatabase(newName) >= 0);
  bool notRestoring = false;
  if (const jobs::TDatabaseProperties* database = ChosenDatabase(server, ComboBoxExistDatabase); database && !creating) {
    // The restore-state warning shows when overwriting with neither full nor filegroup backups
    // while the database is not restoring, recovering or in standby.
    notRestoring = Validation.FullCount == 0 && Validation.FileGroupCount == 0 && !database->IsRestoring &&
                   !database->IsRecovering && !database->IsInStandby;
  }
  LabelCheckDatabase->setVisible(notRestoring);
  if (creating && newName.empty()) return false;
  // Overwriting needs a chosen database name unless the backup set holds several databases.
  if (!creating && !Validation.MultiDatabase && Name().empty()) return false;
  // Leaving also requires both warnings to be off.
  return LabelCheckName->isHidden() && !notRestoring;
}

}  // namespace console::gui::restore
