/*
 * Browses a server's drives, folders and files through a SQL connection to that server, not
 * through the local file system. The tree goes server, drives, folders, and each node not yet
 * listed has one "*" placeholder child. Each listing or folder creation is a step in FQueue.
 * StartQueued runs steps until one starts a worker call. RunOnWorker runs the query on a detached
 * thread under the link's lock and posts the answer back, which clears FRunning and continues the
 * queue. FOpening is increased by every Close, so answers from an earlier opening are dropped.
 */
#include "console/gui/dialogs/OpenFileForm.h"

#include <QComboBox>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <mutex>
#include <thread>

#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/Help.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {

// The browser's own connection, shared with the worker of each call so that a window
// closed while a call runs leaves the call its connection.
struct TBrowserLink {
  // Execute is made by the first worker call, so opening the window alone makes no connection.
  explicit TBrowserLink(jobs::TConnectionProperties Record) : Properties(std::move(Record)) {}
  std::mutex Lock;  // one call at a time
  jobs::TConnectionProperties Properties;
  std::unique_ptr<jobs::TSQLExecuteObject> Execute;  // made by the first call
};

namespace {

// The node kind is stored in column 0 under Qt::UserRole. Placeholders have none.
constexpr int kKindRole = Qt::UserRole;
enum TNodeKind { nkServerNode, nkDriveNode, nkFolderNode };
// The text of the placeholder child that marks a folder as not yet listed.
const QString kPlaceholder = QStringLiteral("*");
// In file mode the window is 800 wide, split into a 235 tree and a 565 list. Folder mode is 600
// wide with the list collapsed.
constexpr int kFileModeWidth = 800;
constexpr int kFolderModeWidth = 600;
constexpr int kFileModeTreeWidth = 235;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

// A node with no kind, such as a placeholder, reads as 0, which is nkServerNode.
int KindOf(const QTreeWidgetItem* Node) { return Node->data(0, kKindRole).toInt(); }

QPushButton* NamedButton(QWidget* Parent, const QString& Caption, const char* Name) {
  auto* button = new QPushButton(Caption, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  return button;
}

const QFileIconProvider& Icons() {
  // Made once, on first use, and shared by every call.
  static const QFileIconProvider provider;
  return provider;
}

// A known type gives its description and theme icon, with the generic file icon as fallback. An
// unknown extension, say "data.xyz", gives "XYZ " followed by kBrowserFileType. A name with no dot
// gives kBrowserFileType alone.
QString FileTypeName(const QString& Name, QIcon& Icon) {
  static const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(Name, QMimeDatabase::MatchExtension);
  Icon = QIcon::fromTheme(type.iconName(), Icons().icon(QFileIconProvider::File));
  if (!type.isDefault()) return type.comment();
  const QString suffix = Name.section(QLatin1Char('.'), -1);
  return suffix == Name ? msg::kBrowserFileType : suffix.toUpper() + QLatin1Char(' ') + msg::kBrowserFileType;
}

}  // namespace

TOpenFileForm::TOpenFileForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("OpenFileForm"));
  BindHelpKey(this, msg::kTopicFilePaths);
  resize(kFolderModeWidth, 440);
  auto* layout = new QVBoxLayout(this);
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  TreeView = new QTreeWidget(Splitter);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  TreeView->setHeaderHidden(true);
  TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView = new QTreeWidget(Splitter);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setRootIsDecorated(false);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type")});
  ListView->header()->resizeSection(0, 300);
  ListView->header()->resizeSection(1, 80);
  ListView->header()->resizeSection(2, 120);
  ListView->headerItem()->setTextAlignment(1, Qt::AlignRight);
  layout->addWidget(Splitter, 1);

  PanelFile = new QWidget(this);
  PanelFile->setObjectName(QStringLiteral("PanelFile"));
  auto* fileRows = new QGridLayout(PanelFile);
  fileRows->setContentsMargins(0, 0, 0, 0);
  EditFilename = new QLineEdit(PanelFile);
  EditFilename->setObjectName(QStringLiteral("EditFilename"));
  ComboBoxFileType = new QComboBox(PanelFile);
  ComboBoxFileType->setObjectName(QStringLiteral("ComboBoxFileType"));
  fileRows->addWidget(new QLabel(QStringLiteral("Filename"), PanelFile), 0, 0);
  fileRows->addWidget(EditFilename, 0, 1);
  fileRows->addWidget(new QLabel(QStringLiteral("File type"), PanelFile), 1, 0);
  fileRows->addWidget(ComboBoxFileType, 1, 1);
  layout->addWidget(PanelFile);

  PanelFolder = new QWidget(this);
  PanelFolder->setObjectName(QStringLiteral("PanelFolder"));
  auto* folderRow = new QHBoxLayout(PanelFolder);
  folderRow->setContentsMargins(0, 0, 0, 0);
  EditPath = new QLineEdit(PanelFolder);
  EditPath->setObjectName(QStringLiteral("EditPath"));
  folderRow->addWidget(new QLabel(QStringLiteral("Path"), PanelFolder));
  folderRow->addWidget(EditPath, 1);
  layout->addWidget(PanelFolder);

  auto* buttons = new QHBoxLayout();
  btnNewFolder = NamedButton(this, QStringLiteral("&New Folder"), "btnNewFolder");
  btnOK = NamedButton(this, QStringLiteral("&OK"), "btnOK");
  btnOK->setDefault(true);
  btnCancel = NamedButton(this, QStringLiteral("&Cancel"), "btnCancel");
  buttons->addWidget(btnNewFolder);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  // UpdateBusyPanel shows this panel while a worker call runs.
  FBusyPanel = new TExecutingPanel(this);
  FBusyPanel->FMessage = msg::kLoadingServerDirectories;

  // Selecting a node lists its folder. Expanding a node loads its children.
  connect(TreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Node) { NodeSelected(Node); });
  connect(TreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Node) { LoadFolder(Node); });
  connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { FileSelectionChanged(); });
  // A double-click acts like OK.
  connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { OkClicked(); });
  // Changing the filter refills the list from the cached FFiles without a new server call.
  connect(ComboBoxFileType, &QComboBox::currentIndexChanged, this, [this] { FillFileList(SelectedNode()); });
  connect(EditFilename, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(EditPath, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(btnNewFolder, &QPushButton::clicked, this, [this] { NewFolder(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TOpenFileForm::~TOpenFileForm() = default;

void TOpenFileForm::Prepare(jobs::TServerInfo& Server, bool FileMode, bool MultiSelect, const std::string& StartPath,
                            TFileKind Kind) {
  // Server is kept by pointer and must stay alive while the form is shown.
  FServer = &Server;
  FFileMode = FileMode;
  FFileKind = Kind;
  {
    // The blocker keeps the refill from triggering FillFileList on a half-built combo.
    const QSignalBlocker blocker(ComboBoxFileType);
    ComboBoxFileType->clear();
    // Index 0 filters by Kind. Index 1 is read as "all files" by FillFileList.
    ComboBoxFileType->addItem(Kind == fkBackupFiles ? msg::kBackupFileType : msg::kDatabaseFileType);
    ComboBoxFileType->addItem(msg::kAllFilesType);
    ComboBoxFileType->setCurrentIndex(0);
  }
  ListView->setSelectionMode(MultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  FInitialFile.clear();
  // With no start path, the server's backup folder is read under its DataLock. File mode splits
  // the path into folder and file name. Folder mode takes it whole.
  if (StartPath.empty()) {
    const std::lock_guard<std::mutex> lock(Server.DataLock());
    FInitialFolder = Server.FOptions.BackupFolder;
  } else if (FileMode) {
    FInitialFolder = FolderOfPath(StartPath);
    FInitialFile = FileNameOfPath(StartPath);
  } else {
    FInitialFolder = StartPath;
  }
  PanelFile->setVisible(FileMode);
  PanelFolder->setVisible(!FileMode);
  btnNewFolder->setVisible(!FileMode);
  setWindowTitle(FileMode ? msg::kSelectFileCaption : msg::kSelectFolderCaption);
  resize(FileMode ? kFileModeWidth : kFolderModeWidth, height());
  // {1, 0} collapses the list pane in folder mode.
  Splitter->setSizes(FileMode ? QList<int>{kFileModeTreeWidth, kFileModeWidth - kFileModeTreeWidth} : QList<int>{1, 0});
}

bool TOpenFileForm::Browse(jobs::TServerInfo& Server, bool FileMode, bool MultiSelect, const std::string& StartPath,
                           TFileKind Kind) {
  Prepare(Server, FileMode, MultiSelect, StartPath, Kind);
  // Prepare runs before exec. Showing the window then calls Open through showEvent.
  return exec() == QDialog::Accepted;
}

void TOpenFileForm::showEvent(QShowEvent* Event) {
  // The base runs first, so the tree is built once the window is shown.
  QDialog::showEvent(Event);
  Open();
}

void TOpenFileForm::done(int Result) {
  // Every accept or reject passes here. Close drops pending answers and releases the link before
  // exec returns.
  Close();
  QDialog::done(Result);
}

void TOpenFileForm::Open() {
  ListView->setVisible(FFileMode);
  FSelectedFiles.clear();
  EditFilename->clear();
  EditPath->clear();
  // Without Prepare there is no server, so the tree stays empty.
  if (FServer == nullptr) return;
  // Each opening gets its own link. A worker still running from an earlier opening keeps its own
  // shared pointer to the old one.
  FLink = std::make_shared<TBrowserLink>(FServer->ConnectionProperties());
  auto* root = new QTreeWidgetItem(TreeView, {Q(FServer->GetDisplayName())});
  root->setData(0, kKindRole, nkServerNode);
  root->setIcon(0, Icons().icon(QFileIconProvider::Computer));
  // The object store is offered when the start folder is already an object-store path, or when the
  // server has an S3 endpoint.
  bool store = IsObjectStorePath(FInitialFolder);
  {
    const std::lock_guard<std::mutex> lock(FServer->DataLock());
    store = store || !FServer->FOptions.S3Endpoint.empty();
  }
  // Shared, because the worker fills the vector and the UI-side lambda reads it. Both hold the
  // pointer.
  auto drives = std::make_shared<std::vector<std::string>>();
  Enqueue([this, root, drives, store] {
    RunOnWorker([drives](jobs::SqlQuery& Query) { *drives = ListServerDrives(Query); },
                [this, root, drives, store](const std::string& Error) {
                  // On failure the error is shown and the tree keeps only its server node.
                  if (!Error.empty()) return ShowError(this, Q(Error));
                  FDrives = *drives;
                  if (store) FDrives.push_back(kObjectStoreRoot);  // the buckets are its folders
                  for (const std::string& drive : FDrives) AddFolderNode(root, Q(drive), true);
                  // The initial file name is filled in only when the walk reached its folder.
                  const auto focus = [this](bool Found) {
                    if (FFileMode && Found) EditFilename->setText(Q(FInitialFile));
                    if (FFileMode) ListView->setFocus();
                    else TreeView->setFocus();
                  };
                  // With no start folder, the server node is selected and expanded to show the
                  // drives.
                  if (FInitialFolder.empty()) {
                    TreeView->setCurrentItem(root);
                    root->setExpanded(true);
                    focus(false);
                  } else {
                    SelectPath(FInitialFolder, focus);
                  }
                });
  });
  UpdateButtons();
}

void TOpenFileForm::Close() {
  // After this, every answer already posted from this opening compares unequal and is ignored. The
  // queue and FRunning are reset so the next Open starts clean.
  ++FOpening;
  FQueue.clear();
  FRunning = false;
  UpdateBusyPanel();
  // FFiles is keyed by node pointers, so it is emptied together with the tree.
  FFiles.clear();
  TreeView->clear();
  ListView->clear();
  FLink.reset();
}

bool TOpenFileForm::Busy() const { return FRunning || !FQueue.empty() || FBusyPanel->Active(); }

void TOpenFileForm::Enqueue(std::function<void()> Step) {
  FQueue.push_back(std::move(Step));
  StartQueued();
}

void TOpenFileForm::StartQueued() {
  // A step whose folder is already listed finishes at once and the loop goes on. A step that
  // starts a worker sets FRunning and stops the loop until its answer calls StartQueued.
  while (!FRunning && !FQueue.empty()) {
    std::function<void()> step = std::move(FQueue.front());
    FQueue.pop_front();
    step();
  }
  UpdateBusyPanel();
}

void TOpenFileForm::UpdateBusyPanel() {
  // From the event loop: the panel runs pending events when it changes, which must not
  // happen in the middle of a walk through the tree.
  QTimer::singleShot(0, this, [this] { FBusyPanel->SetActive(FRunning); });
}

void TOpenFileForm::RunOnWorker(TWork Work, TDone Done) {
  FRunning = true;
  UpdateBusyPanel();
  // Remembered to compare against FOpening when the answer arrives.
  const int opening = FOpening;
  // The answer goes through the application: the window may be gone before the worker
  // ends, and a post to a destroyed object is not allowed.
  const QPointer<TOpenFileForm> window(this);
  // The lambda holds its own copy of the link, so the connection lives until the worker ends, even
  // after Close reset FLink.
  std::thread([window, link = FLink, work = std::move(Work), done = std::move(Done), opening] {
    std::string error;
    try {
      const std::lock_guard<std::mutex> lock(link->Lock);
      // The first call makes the execute object, under the same lock as every later call.
      if (!link->Execute) link->Execute = std::make_unique<jobs::TSQLExecuteObject>(link->Properties);
      work(link->Execute->Query());
    } catch (const std::exception& failure) {
      error = failure.what();
      // An empty message would read as success in Done, so a fixed text replaces it.
      if (error.empty()) error = msg::kBrowserCallFailed.toStdString();
    }
    PostToUiThread([window, done, error, opening] {
      if (!window || opening != window->FOpening) return;  // the window was closed meanwhile
      // FRunning is cleared before done, so done may start the next call at once. StartQueued then
      // continues with any steps still queued.
      window->FRunning = false;
      done(error);
      window->StartQueued();
    });
  }).detach();
}

// True only for exactly one child with text "*" and no kind. A real folder named "*" has a kind
// and is not mistaken for a placeholder.
bool TOpenFileForm::IsUnlisted(const QTreeWidgetItem* Node) const {
  return Node->childCount() == 1 && Node->child(0)->text(0) == kPlaceholder &&
         Node->child(0)->data(0, kKindRole).isNull();
}

QTreeWidgetItem* TOpenFileForm::AddFolderNode(QTreeWidgetItem* Parent, const QString& Name, bool Drive) {
  auto* node = new QTreeWidgetItem(Parent, {Name});
  node->setData(0, kKindRole, Drive ? nkDriveNode : nkFolderNode);
  const bool store = Drive && Name == QLatin1String(kObjectStoreRoot);
  node->setIcon(0, Icons().icon(store ? QFileIconProvider::Network
                                      : Drive ? QFileIconProvider::Drive : QFileIconProvider::Folder));
  // The placeholder gives the node an expand arrow before its listing exists.
  new QTreeWidgetItem(node, {kPlaceholder});
  return node;
}

void TOpenFileForm::LoadFolder(QTreeWidgetItem* Node, std::function<void()> Then) {
  // The check runs when the step's turn comes. An already listed node runs Then at once, in queue
  // order.
  Enqueue([this, Node, Then = std::move(Then)] {
    if (!IsUnlisted(Node)) {
      if (Then) Then();
      return;
    }
    auto entries = std::make_shared<std::vector<TFolderEntry>>();
    // The path and mode are copied for the worker, which touches no widget.
    const std::string path = GetFolderPath(Node);
    const bool files = FFileMode;
    RunOnWorker([entries, path, files](jobs::SqlQuery& Query) { *entries = ListServerFolder(Query, path, files); },
                [this, Node, entries, Then](const std::string& Error) {
                  // On an error the entries stay empty, so the node ends up listed with no
                  // children.
                  FillNode(Node, *entries);
                  const int opening = FOpening;
                  if (!Error.empty()) ShowError(this, Q(Error));
                  if (opening == FOpening && Then) Then();  // unless the window closed meanwhile
                });
  });
}

void TOpenFileForm::FillNode(QTreeWidgetItem* Node, const std::vector<TFolderEntry>& Entries) {
  // The expanded state is kept across the swap. takeChildren removes the placeholder or old
  // children, and qDeleteAll frees them.
  const bool expanded = Node->isExpanded();
  qDeleteAll(Node->takeChildren());
  // operator[] makes the node's entry on first use. The files are cached for filter changes.
  std::vector<TFolderEntry>& files = FFiles[Node];
  files.clear();
  for (const TFolderEntry& entry : Entries) {
    if (entry.IsFile) files.push_back(entry);
    else AddFolderNode(Node, Q(entry.Name), false);
  }
  Node->setExpanded(expanded);
  // The list is refilled only if this node is the one shown.
  if (Node == SelectedNode()) FillFileList(Node);
}

std::string TOpenFileForm::GetFolderPath(const QTreeWidgetItem* Node) const {
  std::vector<std::string> components;
  // Climbs from the node, putting each folder name in front, until it reaches a node that is not a
  // folder. The result is a path only when that node is a drive. A server node or placeholder
  // gives an empty string.
  for (; Node != nullptr && KindOf(Node) == nkFolderNode; Node = Node->parent()) components.insert(components.begin(), S(Node->text(0)));
  if (Node == nullptr || KindOf(Node) != nkDriveNode) return std::string();
  return JoinFolderPath(S(Node->text(0)), components);
}

std::string TOpenFileForm::FolderPath() const { return S(EditPath->text()); }

QTreeWidgetItem* TOpenFileForm::SelectedNode() const { return TreeView->currentItem(); }

// A prefix in the object store exists once an object is written below it: no folder is made.
bool TOpenFileForm::CanMakeFolderIn(const QTreeWidgetItem* Node) const {
  // No folder can be made in nothing, in the server node, or under an object-store path.
  return Node != nullptr && KindOf(Node) != nkServerNode && !IsObjectStorePath(GetFolderPath(Node));
}

void TOpenFileForm::SelectPath(const std::string& Path, std::function<void(bool)> Done) {
  // The drive node is found by exact text match with the mount point LongestMountPoint picks for
  // Path.
  const std::string mount = LongestMountPoint(FDrives, Path);
  QTreeWidgetItem* root = TreeView->topLevelItem(0);
  QTreeWidgetItem* drive = nullptr;
  for (int i = 0; root != nullptr && i < root->childCount() && !mount.empty(); ++i)
    if (S(root->child(i)->text(0)) == mount) drive = root->child(i);
  // No matching drive means Done(false) and the selection is unchanged.
  if (drive == nullptr) {
    if (Done) Done(false);
    return;
  }
  TreeView->setCurrentItem(drive);
  drive->setExpanded(true);
  WalkPath(drive, ComponentsBelow(mount, Path), 0, std::move(Done));
}

void TOpenFileForm::WalkPath(QTreeWidgetItem* Node, std::vector<std::string> Components, size_t Index,
                             std::function<void(bool)> Done) {
  // Each level is listed first, through the queue. Then the next component is looked for among the
  // children by exact text. Every match selects and expands that child and recurses. Done(true)
  // follows the last component. Done(false) means a component is missing, and the deepest folder
  // reached stays selected.
  LoadFolder(Node, [this, Node, Components, Index, Done] {
    if (Index == Components.size()) {
      if (Done) Done(true);
      return;
    }
    for (int i = 0; i < Node->childCount(); ++i) {
      QTreeWidgetItem* child = Node->child(i);
      if (S(child->text(0)) != Components[Index]) continue;
      TreeView->setCurrentItem(child);
      child->setExpanded(true);
      WalkPath(child, Components, Index + 1, Done);
      return;
    }
    if (Done) Done(false);
  });
}

void TOpenFileForm::NodeSelected(QTreeWidgetItem* Node) {
  // The list is refilled once the node's listing is there.
  ListView->clear();
  if (Node != nullptr) {
    TreeView->scrollToItem(Node);
    if (!FFileMode) {
      const std::string path = GetFolderPath(Node);
      // In folder mode the edit mirrors the selected path without its trailing slash. The server
      // node gives an empty edit.
      EditPath->setText(path.empty() ? QString() : Q(WithoutTrailingSlash(path)));
    }
    // The user may select another node before the listing arrives, so the list is filled only if
    // this node is still selected.
    if (KindOf(Node) != nkServerNode) LoadFolder(Node, [this, Node] {
        if (Node == SelectedNode()) FillFileList(Node);
      });
  }
  UpdateButtons();
}

void TOpenFileForm::FillFileList(const QTreeWidgetItem* Node) {
  ListView->clear();
  // Nothing is filled in folder mode, or for a node whose listing has not arrived.
  if (Node == nullptr || !FFileMode) return;
  const auto found = FFiles.find(Node);
  if (found == FFiles.end()) return;
  const bool allFiles = ComboBoxFileType->currentIndex() == 1;
  for (const TFolderEntry& file : found->second) {
    if (!ShowsFile(file.Name, FFileKind, allFiles)) continue;
    QIcon icon;
    const QString name = Q(file.Name);
    // The size column shows FormatSizeKB of the entry's size in KB.
    auto* item = new QTreeWidgetItem(ListView, {name, Q(jobs::FormatSizeKB(static_cast<double>(file.SizeKB))),
                                                FileTypeName(name, icon)});
    item->setIcon(0, icon);
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  }
}

void TOpenFileForm::FileSelectionChanged() {
  QStringList names;
  for (int i = 0; i < ListView->topLevelItemCount(); ++i)
    if (ListView->topLevelItem(i)->isSelected()) names << ListView->topLevelItem(i)->text(0);
  // One name is used plainly. Several are quoted and comma-joined, for example a and b become
  // "a","b".
  if (names.size() == 1) FSelectionText = names.front();
  else if (names.isEmpty()) FSelectionText.clear();
  else FSelectionText = QLatin1Char('"') + names.join(QStringLiteral("\",\"")) + QLatin1Char('"');
  EditFilename->setText(FSelectionText);
}

void TOpenFileForm::UpdateButtons() {
  const QTreeWidgetItem* node = SelectedNode();
  btnNewFolder->setEnabled(CanMakeFolderIn(node));
  // OK needs a file name in file mode, or a path in folder mode.
  btnOK->setEnabled(!(FFileMode ? EditFilename : EditPath)->text().isEmpty());
}

void TOpenFileForm::OkClicked() {
  if (FFileMode) {
    const QString text = EditFilename->text();
    if (text.isEmpty()) return;
    const std::string folder = GetFolderPath(SelectedNode());
    FSelectedFiles.clear();
    // Text equal to the last selection text means the user did not type, so the selected items are
    // used.
    if (text == FSelectionText) {
      // The names as the list holds them: quotes and commas inside a name stay its own.
      for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (ListView->topLevelItem(i)->isSelected()) FSelectedFiles.push_back(folder + S(ListView->topLevelItem(i)->text(0)));
    } else {
      // A typed name: an absolute path or s3:// location stands as it is, anything else is
      // in the folder.
      const bool absolute = text.startsWith(QLatin1Char('/')) || IsObjectStorePath(S(text));
      // For example, a typed "/tmp/a.bak" is taken as it is.
      FSelectedFiles.push_back(absolute ? S(text) : folder + S(text));
    }
  } else if (EditPath->text().isEmpty()) {
    // An empty path is refused. Otherwise accept leaves the path in EditPath for FolderPath.
    return;
  }
  accept();
}

void TOpenFileForm::NewFolder() {
  if (SelectedNode() == nullptr) return;
  QString name;
  // The shared input form checks the name as it is typed. Cancel ends here.
  if (!InputText(msg::kNewFolderCaption, msg::kNewFolderPrompt, name)) return;
  CreateFolder(name);
}

void TOpenFileForm::CreateFolder(const QString& Name) {
  QTreeWidgetItem* node = SelectedNode();
  // Checked again here: the selection may be the server node or an object-store path.
  if (!CanMakeFolderIn(node) || !IsAllowedNewFolderName(S(Name))) return;
  // The folder is listed first so the duplicate check sees the current children.
  LoadFolder(node, [this, node, Name] {
    for (int i = 0; i < node->childCount(); ++i)
      if (node->child(i)->text(0) == Name) return;  // there already
    const std::string path = GetFolderPath(node) + S(Name);
    RunOnWorker([path](jobs::SqlQuery& Query) { MakeServerFolder(Query, path); },
                [this, node, Name, path](const std::string& Error) {
                  if (!Error.empty()) return;  // the tree stays as it was
                  AddFolderNode(node, Name, false);
                  node->setExpanded(true);
                  // Walks from the drive down to the new folder and selects it.
                  SelectPath(path);
                  if (FFileMode) ListView->setFocus();
                  else TreeView->setFocus();
                });
  });
}

std::optional<std::string> SelectServerFolder(QWidget* Parent, jobs::TServerInfo& Server,
                                              const std::string& StartPath, TFileKind Kind) {
  // A new form for each call. done runs Close, and workers still running keep their own link.
  TOpenFileForm form(Parent);
  if (!form.Browse(Server, false, false, StartPath, Kind)) return std::nullopt;
  // Close clears the tree but not EditPath, so the chosen path is still there after exec.
  return form.FolderPath();
}

std::vector<std::string> SelectServerFiles(QWidget* Parent, jobs::TServerInfo& Server, const std::string& StartPath,
                                           TFileKind Kind, bool MultiSelect) {
  TOpenFileForm form(Parent);
  if (!form.Browse(Server, true, MultiSelect, StartPath, Kind)) return {};
  // Empty when the user cancelled.
  return form.SelectedFiles();
}

}  // namespace console::gui
