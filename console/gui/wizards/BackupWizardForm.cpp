#include "console/gui/wizards/BackupWizardForm.h"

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
namespace {

using M = TBackupWizardMode;
constexpr int kSlots = jobs::TBackupInfo::kJobSlots;
constexpr int kRoleIndex = Qt::UserRole;       // database / schedule / template index, or job-name type
constexpr int kRoleState = Qt::UserRole + 1;   // the check state last shown (the tree's "old" state)
constexpr int kRoleLevel = Qt::UserRole + 2;   // filegroup tree: 0 database, 1 group, 2 file
constexpr int kRoleGroup = Qt::UserRole + 3;   // filegroup tree: group index of a file row
const QColor kIneligibleText(128, 128, 128);
const QString kPasswordPlaceholder = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string U(const QString& Text) { return Text.toStdString(); }

QTreeWidget* MakeList(const char* Name, const QStringList& Columns) {
  auto* list = Named(new QTreeWidget(), Name);
  list->setHeaderLabels(Columns);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

// The field shows a number inside its range (while its text is empty or out of range
// the spin box keeps its last valid value, so value() alone does not tell).
bool ShowsValidCount(const QSpinBox* Count) {
  bool number = false;
  const int value = Count->cleanText().toInt(&number);
  return number && value >= Count->minimum() && value <= Count->maximum() && value == Count->value();
}

Qt::CheckState ToQt(int State) {
  return State == csChecked ? Qt::Checked : (State == csMixed ? Qt::PartiallyChecked : Qt::Unchecked);
}
TCheckState FromQt(Qt::CheckState State) {
  return State == Qt::Checked ? csChecked : (State == Qt::PartiallyChecked ? csMixed : csUnchecked);
}

// The state a parent shows for its children's states.
Qt::CheckState Combined(const QTreeWidgetItem* Parent) {
  int checked = 0;
  int unchecked = 0;
  for (int i = 0; i < Parent->childCount(); ++i) {
    const Qt::CheckState state = Parent->child(i)->checkState(0);
    checked += state == Qt::Checked ? 1 : 0;
    unchecked += state == Qt::Unchecked ? 1 : 0;
  }
  if (checked == Parent->childCount() && checked > 0) return Qt::Checked;
  return unchecked == Parent->childCount() ? Qt::Unchecked : Qt::PartiallyChecked;
}

void SetState(QTreeWidgetItem* Item, Qt::CheckState State) {
  Item->setCheckState(0, State);
  Item->setData(0, kRoleState, static_cast<int>(State));
}

jobs::TBackupInfo* TemplateEntry(jobs::TServerInfo& Server, const std::string& ID) {
  for (int i = 0; i < Server.FTemplates->Count(); ++i) {
    auto* entry = dynamic_cast<jobs::TBackupInfo*>(Server.FTemplates->Items(i));
    if (entry && entry->ID() == ID) return entry;
  }
  return nullptr;
}

}  // namespace

TBackupWizardForm::TBackupWizardForm(QWidget* Parent)
    : TWizardForm(msg::kTopicCreatingBackups, Parent), FJob(std::make_unique<jobs::TBackupInfo>()) {
  setObjectName(QStringLiteral("BackupWizardForm"));
  AddPage(MakeTemplatePage(), msg::kTitleTemplatePage);
  AddPage(MakeBackupTypePage(), msg::kTitleBackupTypePage);
  AddPage(MakeFileGroupPage(), msg::kTitleFileGroupPage);
  AddPage(MakeSettingPage(), msg::kTitleSettingPage);
  AddPage(MakeCompressionPage(), msg::kTitleCompressionPage);
  AddPage(MakeSchedulePage(), msg::kTitleSchedulePage);
  MakeConfirmationPage();
  // The selected row of a list that does not have the focus is drawn light grey.
  for (QTreeWidget* list : findChildren<QTreeWidget*>())
    list->setStyleSheet(QStringLiteral("QTreeWidget::item:selected:!active { background: rgb(226, 226, 226); }"));
  FBusyPanel = new TExecutingPanel(this);
  ScheduleEditor = new TScheduleEditorForm(this);
  resize(720, 560);
  ApplyMode(M::BackupNow);
}

TBackupWizardForm::~TBackupWizardForm() {
  *FAlive = false;
  {
    // A query still on its way ends at once instead of holding the closing window.
    std::lock_guard lock(FQueryLock);
    if (FQueryObject) FQueryObject->Connection().Shutdown();
  }
  if (FWorker.joinable()) FWorker.join();
}

std::shared_ptr<jobs::TSQLExecuteObject> TBackupWizardForm::NewQueryObject(const jobs::TConnectionProperties& Login) {
  auto object = std::make_shared<jobs::TSQLExecuteObject>(Login);
  std::lock_guard lock(FQueryLock);
  FQueryObject = object;
  if (!*FAlive) object->Connection().Shutdown();
  return object;
}

// ---- pages -------------------------------------------------------------------------------

QWidget* TBackupWizardForm::MakeTemplatePage() {
  auto* page = new QWidget();
  ComboBoxServer = Named(new QComboBox(), "ComboBoxServer");
  CheckBoxTemplate = Named(new QCheckBox(QStringLiteral("Use template")), "CheckBoxTemplate");
  GridViewTemplate = MakeList("GridViewTemplate", {QStringLiteral("Name"), QStringLiteral("TemplateID"), QStringLiteral("ID")});
  GridViewTemplate->hideColumn(1);
  GridViewTemplate->hideColumn(2);
  btnDeleteTemplate = Named(new QPushButton(QStringLiteral("Delete")), "btnDeleteTemplate");
  auto* layout = new QGridLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("SQL Server")), 0, 0);
  layout->addWidget(ComboBoxServer, 0, 1);
  layout->addWidget(CheckBoxTemplate, 1, 0, 1, 2);
  layout->addWidget(GridViewTemplate, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btnDeleteTemplate);
  layout->addLayout(buttons, 3, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  connect(ComboBoxServer, &QComboBox::currentIndexChanged, this, [this] { ServerChange(); });
  connect(CheckBoxTemplate, &QCheckBox::toggled, this, [this] { TemplateCheckChanged(); });
  connect(btnDeleteTemplate, &QPushButton::clicked, this, [this] { DeleteTemplate(); });
  return page;
}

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

QWidget* TBackupWizardForm::MakeFileGroupPage() {
  auto* page = new QWidget();
  VSTFileGroup = Named(new QTreeWidget(), "VSTFileGroup");
  VSTFileGroup->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("File Name")});
  VSTFileGroup->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  (new QVBoxLayout(page))->addWidget(VSTFileGroup);
  connect(VSTFileGroup, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) { FileGroupItemChanged(Item); });
  return page;
}

QWidget* TBackupWizardForm::MakeSettingPage() {
  auto* page = new QWidget();
  EditBackupFolder = Named(new QLineEdit(), "EditBackupFolder");
  EditBackupFile = Named(new QLineEdit(), "EditBackupFile");
  CheckBoxOverwrite = Named(new QCheckBox(QStringLiteral("Overwrite an existing backup file of the same name")), "CheckBoxOverwrite");
  CheckBoxDeleteOld = Named(new QCheckBox(msg::kDeleteOldBackups), "CheckBoxDeleteOld");
  CheckBoxDeleteOld->setToolTip(msg::kDeleteOldPromise);
  EditDeleteTime = Named(new QSpinBox(), "EditDeleteTime");
  EditDeleteTime->setRange(1, 9999);
  ComboBoxTimeUnit = MakeCombo("ComboBoxTimeUnit", {QStringLiteral("Hours"), QStringLiteral("Days"),
                                                    QStringLiteral("Weeks"), QStringLiteral("Months")});
  CheckBoxVerify = Named(new QCheckBox(QStringLiteral("Verify Backup file")), "CheckBoxVerify");
  CheckBoxCopyTo = Named(new QCheckBox(QStringLiteral("Copy backup to folder")), "CheckBoxCopyTo");
  EditCopyTo = Named(new QLineEdit(), "EditCopyTo");
  btnBackupFolder = Named(new QPushButton(QStringLiteral("...")), "btnBackupFolder");
  btnCopyToFolder = Named(new QPushButton(QStringLiteral("...")), "btnCopyToFolder");
  for (QPushButton* button : {btnBackupFolder, btnCopyToFolder}) button->setFixedWidth(32);
  CheckBoxSendMail = Named(new QCheckBox(QStringLiteral("Send Email notification")), "CheckBoxSendMail");
  EditMailTo = Named(new QLineEdit(), "EditMailTo");
  CheckBoxSendOnFailure = Named(new QCheckBox(QStringLiteral("Send on failure only")), "CheckBoxSendOnFailure");

  auto* file = new QGroupBox(QStringLiteral("Backup file"));
  auto* fileLayout = new QGridLayout(file);
  fileLayout->addWidget(new QLabel(QStringLiteral("Folder")), 0, 0);
  fileLayout->addWidget(EditBackupFolder, 0, 1);
  fileLayout->addWidget(btnBackupFolder, 0, 2);
  fileLayout->addWidget(new QLabel(QStringLiteral("Filename")), 1, 0);
  fileLayout->addWidget(EditBackupFile, 1, 1, 1, 2);
  fileLayout->addWidget(CheckBoxOverwrite, 2, 0, 1, 2);
  fileLayout->addWidget(CheckBoxDeleteOld, 3, 0, 1, 2);
  auto* age = new QHBoxLayout();
  auto* olderThan = Named(new QLabel(msg::kDeleteOldAge), "LabelDeleteOld");
  olderThan->setToolTip(msg::kDeleteOldPromise);
  age->addWidget(olderThan);
  age->addWidget(EditDeleteTime);
  age->addWidget(ComboBoxTimeUnit);
  age->addStretch(1);
  fileLayout->addLayout(age, 4, 1, 1, 2);
  auto* completion = new QGroupBox(QStringLiteral("On completion"));
  auto* completionLayout = new QGridLayout(completion);
  completionLayout->addWidget(CheckBoxVerify, 0, 0, 1, 2);
  completionLayout->addWidget(CheckBoxCopyTo, 1, 0);
  completionLayout->addWidget(EditCopyTo, 1, 1);
  completionLayout->addWidget(btnCopyToFolder, 1, 2);
  completionLayout->addWidget(CheckBoxSendMail, 2, 0, 1, 2);
  auto* sendTo = Named(new QLabel(QStringLiteral("Send to")), "LabelSendTo");
  completionLayout->addWidget(sendTo, 3, 0, Qt::AlignRight);
  completionLayout->addWidget(EditMailTo, 3, 1, 1, 2);
  completionLayout->addWidget(CheckBoxSendOnFailure, 4, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(file);
  layout->addWidget(completion);
  layout->addStretch(1);

  for (QLineEdit* edit : {EditBackupFolder, EditBackupFile, EditCopyTo, EditMailTo})
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(EditDeleteTime->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  for (QCheckBox* box : {CheckBoxDeleteOld, CheckBoxCopyTo, CheckBoxSendMail, CheckBoxSendOnFailure})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(btnBackupFolder, &QPushButton::clicked, this, [this] { BrowseFolder(EditBackupFolder); });
  connect(btnCopyToFolder, &QPushButton::clicked, this, [this] { BrowseFolder(EditCopyTo); });
  return page;
}

QWidget* TBackupWizardForm::MakeCompressionPage() {
  auto* page = new QWidget();
  CheckBoxUseCompression = Named(new QCheckBox(QStringLiteral("Use data compression")), "CheckBoxUseCompression");
  ComboBoxCompressionLevel = MakeCombo("ComboBoxCompressionLevel", CompressionChoiceItems());
  CheckBoxUseEncryption = Named(new QCheckBox(QStringLiteral("Use data encryption")), "CheckBoxUseEncryption");
  ComboBoxKeyType = MakeCombo("ComboBoxKeyType", {QStringLiteral("AES 128 bit"), QStringLiteral("AES 256 bit")});
  EditPassword = Named(new QLineEdit(), "EditPassword");
  EditConfirm = Named(new QLineEdit(), "EditConfirm");
  for (QLineEdit* edit : {EditPassword, EditConfirm}) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(32);
    connect(edit, &QLineEdit::textChanged, this, [this] {
      ShowPasswordProblem();
      UpdateButtons();
    });
    // A typed password replaces the job's own; the placeholder then means nothing.
    connect(edit, &QLineEdit::textEdited, this, [this] {
      if (!FKeepLoadedPassword) return;
      FKeepLoadedPassword = false;
      for (QLineEdit* other : {EditPassword, EditConfirm})
        if (other->text() == kPasswordPlaceholder) other->clear();
    });
  }
  auto* compression = new QGroupBox(QStringLiteral("Compression"));
  auto* compressionLayout = new QGridLayout(compression);
  compressionLayout->addWidget(CheckBoxUseCompression, 0, 0, 1, 2);
  compressionLayout->addWidget(Named(new QLabel(QStringLiteral("Compression level")), "LabelCompressionLevel"), 1, 0);
  compressionLayout->addWidget(ComboBoxCompressionLevel, 1, 1);
  auto* encryption = new QGroupBox(QStringLiteral("Encryption"));
  auto* encryptionLayout = new QGridLayout(encryption);
  encryptionLayout->addWidget(CheckBoxUseEncryption, 0, 0, 1, 2);
  encryptionLayout->addWidget(Named(new QLabel(QStringLiteral("Key type")), "LabelKeyType"), 1, 0);
  encryptionLayout->addWidget(ComboBoxKeyType, 1, 1);
  encryptionLayout->addWidget(Named(new QLabel(QStringLiteral("Password")), "LabelPassword"), 2, 0);
  encryptionLayout->addWidget(EditPassword, 2, 1);
  encryptionLayout->addWidget(Named(new QLabel(QStringLiteral("Confirm")), "LabelConfirm"), 3, 0);
  encryptionLayout->addWidget(EditConfirm, 3, 1);
  LabelPasswordProblem = Named(new QLabel(), "LabelPasswordProblem");
  LabelPasswordProblem->setStyleSheet(QStringLiteral("color: rgb(192,0,0);"));
  LabelPasswordProblem->setWordWrap(true);
  LabelPasswordProblem->hide();
  encryptionLayout->addWidget(LabelPasswordProblem, 4, 1);
  encryptionLayout->setColumnStretch(1, 1);
  compressionLayout->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(compression);
  layout->addWidget(encryption);
  layout->addStretch(1);
  for (QCheckBox* box : {CheckBoxUseCompression, CheckBoxUseEncryption})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  return page;
}

QWidget* TBackupWizardForm::MakeSchedulePage() {
  auto* page = new QWidget();
  PageControlSchedule = Named(new QTabWidget(), "PageControlSchedule");
  const char* names[kSlots] = {"GridViewFullSchedules", "GridViewDifferentialSchedules",
                               "GridViewTransactionLogSchedules", "GridViewFileGroup"};
  for (int type = 0; type < kSlots; ++type) {
    GridViewSchedules[type] = MakeList(names[type], {QStringLiteral("Description"), QStringLiteral("ID")});
    GridViewSchedules[type]->hideColumn(1);
    GridViewSchedules[type]->setWordWrap(true);
    PageControlSchedule->addTab(GridViewSchedules[type], Q(TabCaption(type)));
    connect(GridViewSchedules[type], &QTreeWidget::itemDoubleClicked, this, [this] { EditSchedule(); });
  }
  btnCreateSchedule = Named(new QPushButton(QStringLiteral("&Create")), "btnCreateSchedule");
  btnEditSchedule = Named(new QPushButton(QStringLiteral("&Edit")), "btnEditSchedule");
  btnDeleteSchedule = Named(new QPushButton(QStringLiteral("&Delete")), "btnDeleteSchedule");
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  for (QPushButton* button : {btnCreateSchedule, btnEditSchedule, btnDeleteSchedule}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(PageControlSchedule, 1);
  layout->addLayout(buttons);
  connect(PageControlSchedule, &QTabWidget::currentChanged, this, [this] { RefreshSchedules(); });
  connect(btnCreateSchedule, &QPushButton::clicked, this, [this] { CreateSchedule(); });
  connect(btnEditSchedule, &QPushButton::clicked, this, [this] { EditSchedule(); });
  connect(btnDeleteSchedule, &QPushButton::clicked, this, [this] { DeleteSchedule(); });
  return page;
}

void TBackupWizardForm::MakeConfirmationPage() {
  AddSummaryPage(msg::kTitleConfirmationPage);
  QWidget* page = EditConfirmation->parentWidget();
  auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
  PropertiesViewJobNames = Named(new QTreeWidget(), "PropertiesViewJobNames");
  PropertiesViewJobNames->setHeaderLabels({QStringLiteral("Job Names"), QString()});
  PropertiesViewJobNames->header()->resizeSection(0, 120);
  PropertiesViewJobNames->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PropertiesViewJobNames->setMaximumHeight(130);
  layout->insertWidget(0, PropertiesViewJobNames);
  CheckBoxSaveToTemplate = Named(new QCheckBox(QStringLiteral("Save as template")), "CheckBoxSaveToTemplate");
  EditTemplateName = Named(new QLineEdit(), "EditTemplateName");
  auto* save = new QHBoxLayout();
  save->addWidget(CheckBoxSaveToTemplate);
  save->addWidget(Named(new QLabel(QStringLiteral("Name")), "LabelTemplateName"));
  save->addWidget(EditTemplateName, 1);
  layout->addLayout(save);
  EditConfirmation->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(EditConfirmation);
  QAction* script = menu->addAction(QStringLiteral("&Script to Clipboard"));
  script->setObjectName(QStringLiteral("MenuScriptToClipboard"));
  connect(script, &QAction::triggered, this, [this] { ScriptToClipboard(); });
  connect(EditConfirmation, &QWidget::customContextMenuRequested, this,
          [this, menu](QPoint At) { menu->popup(EditConfirmation->mapToGlobal(At)); });
  connect(PropertiesViewJobNames, &QTreeWidget::itemChanged, this, [this] { UpdateButtons(); });
  // Only the name column is edited.
  connect(PropertiesViewJobNames, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int Column) {
    if (Column == 1 && Item->parent()) PropertiesViewJobNames->editItem(Item, 1);
  });
  connect(CheckBoxSaveToTemplate, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(EditTemplateName, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
}

// ---- opening and modes -------------------------------------------------------------------

void TBackupWizardForm::FillServerBox(jobs::TServerList& ServerList, const std::string& ServerID) {
  std::vector<jobs::TServerInfo*> all;
  for (int i = 0; i < ServerList.Count(); ++i) all.push_back(ServerList.Items(i));
  int selected = -1;
  const TComboItems items = FillServerCombo(all, ServerID, &selected);
  const QSignalBlocker quiet(ComboBoxServer);
  ComboBoxServer->clear();
  FServers.clear();
  for (const TComboItem& item : items) {
    ComboBoxServer->addItem(Q(item.Caption));
    FServers.push_back(item.Server);
  }
  ComboBoxServer->setCurrentIndex(selected);
}

void TBackupWizardForm::OpenForBackup(jobs::TServerList& ServerList, const TTreeNode* Node, const std::string& ServerID) {
  ApplyMode(M::BackupNow);
  FillServerBox(ServerList, ServerID);
  ServerChange();
  if (GetNodeKind(Node) == nkDatabase && Node->Database()) SelectDatabase(Node->Database()->Name);
}

void TBackupWizardForm::OpenForSchedule(jobs::TServerList& ServerList, const TTreeNode* Node,
                                        const std::string& ServerID, const jobs::TBackupInfo* Job) {
  ApplyMode(Job ? M::EditJobs : M::NewJobs);
  FillServerBox(ServerList, ServerID);
  ServerChange();
  if (Job) LoadControls(*Job);
  if (GetNodeKind(Node) == nkDatabase && Node->Database()) SelectDatabase(Node->Database()->Name);
}

void TBackupWizardForm::OpenForTailLog(jobs::TServerInfo& Server, const std::string& DatabaseName,
                                       jobs::TNotifyWindow* NotifyWindow) {
  FNotifyWindow = NotifyWindow;
  ApplyMode(M::TailLog);
  {
    const QSignalBlocker quiet(ComboBoxServer);
    ComboBoxServer->clear();
    ComboBoxServer->addItem(Q(Server.GetDisplayName()));
    FServers = {&Server};
    ComboBoxServer->setCurrentIndex(0);
  }
  ServerChange();
  RadioButtonTransactionLog->setChecked(true);
  SelectDatabase(DatabaseName);
}

void TBackupWizardForm::ApplyMode(TBackupWizardMode Mode) {
  FMode = Mode;
  setWindowTitle(Q(ModeCaption(Mode)));
  SetHelpTopic(IsScheduleMode(Mode) ? msg::kTopicSchedulingBackups : msg::kTopicCreatingBackups);
  const bool boxes = UsesTypeCheckBoxes(Mode);
  for (QWidget* radio : std::initializer_list<QWidget*>{RadioButtonFullBackup, RadioButtonDifferentialBackup,
                                                         RadioButtonTransactionLog, RadioButtonFileGroup})
    radio->setVisible(!boxes);
  for (QCheckBox* box : {CheckBoxFullBackup, CheckBoxDifferentialBackup, CheckBoxTransactionLog, CheckBoxFileGroup}) {
    box->setVisible(boxes);
    if (!boxes) box->setChecked(false);  // edit mode: no type demands schedules
  }
  const bool schedule = IsScheduleMode(Mode);
  PropertiesViewJobNames->setVisible(schedule);
  for (QWidget* widget : std::initializer_list<QWidget*>{CheckBoxSaveToTemplate, EditTemplateName,
                                                          findChild<QLabel*>(QStringLiteral("LabelTemplateName"))})
    widget->setVisible(!schedule);
  if (schedule) CheckBoxSaveToTemplate->setChecked(false);
  UpdatePageTags();
}

jobs::TServerInfo* TBackupWizardForm::SelectedServer() const {
  const int index = ComboBoxServer->currentIndex();
  return index >= 0 && index < static_cast<int>(FServers.size()) ? FServers[static_cast<size_t>(index)] : nullptr;
}

void TBackupWizardForm::ServerChange() {
  ++FServerGeneration;
  FAppliedTemplate.reset();
  FJob->SetDefaults();
  FDatabases.clear();
  if (jobs::TServerInfo* server = SelectedServer()) {
    std::lock_guard lock(server->DataLock());
    for (int i = 0; i < server->FDatabaseCount; ++i) FDatabases.push_back(server->FDatabases[static_cast<size_t>(i)]);
  }
  ApplyServerDefaults(*FJob);
  LoadControls(*FJob);
  RefreshTemplates();
  CheckBoxTemplate->setChecked(false);
  CheckBoxSaveToTemplate->setChecked(false);
  EditTemplateName->clear();
  TemplateCheckChanged();
  UpdateEnabling();
}

void TBackupWizardForm::ApplyServerDefaults(jobs::TBackupInfo& Job) {
  jobs::TServerInfo* server = SelectedServer();
  if (!server) return;
  bool mail = false;
  {
    std::lock_guard lock(server->DataLock());
    Job.BackupFolder = server->FOptions.BackupFolder;
    Job.BackupFilename = server->FOptions.BackupFilename;
    mail = !server->FOptions.SMTPServer.empty() && !server->FOptions.SMTPAccount.empty();
  }
  CheckBoxSendMail->setEnabled(mail);
  if (!mail) CheckBoxSendMail->setChecked(false);
  Job.FDatabases.Clear();
  for (const jobs::TDatabaseProperties& database : FDatabases) Job.FDatabases.Add()->DatabaseName = database.Name;
}

void TBackupWizardForm::SelectDatabase(const std::string& Name) {
  if (!SelectedServer()) return;
  for (size_t i = 0; i < FDatabases.size(); ++i) {
    if (QString::compare(Q(FDatabases[i].Name), Q(Name), Qt::CaseInsensitive) != 0) continue;
    FJob->FDatabases.Items(static_cast<int>(i))->Selected = true;
    break;
  }
  RebuildDatabaseTree();
  UpdateButtons();
}

void TBackupWizardForm::LoadControls(const jobs::TBackupInfo& Source) {
  const int type = Source.BackupType;
  if (type >= 0 && type < kSlots) {
    QRadioButton* radios[kSlots] = {RadioButtonFullBackup, RadioButtonDifferentialBackup, RadioButtonTransactionLog,
                                    RadioButtonFileGroup};
    QCheckBox* boxes[kSlots] = {CheckBoxFullBackup, CheckBoxDifferentialBackup, CheckBoxTransactionLog,
                                CheckBoxFileGroup};
    if (UsesTypeCheckBoxes(FMode))
      boxes[type]->setChecked(true);
    else
      radios[type]->setChecked(true);
  }
  LoadDatabaseSelection(Source);
  CheckBoxRemoveTruncateLog->setChecked(Source.TruncateLogOption == 1);
  EditBackupFolder->setText(Q(Source.BackupFolder));
  EditBackupFile->setText(Q(Source.BackupFilename));
  CheckBoxOverwrite->setChecked(Source.OverwriteExistFile);
  CheckBoxDeleteOld->setChecked(Source.BackupDelete);
  EditDeleteTime->setValue(Source.BackupDeleteHours);
  ComboBoxTimeUnit->setCurrentIndex(Source.BackupDeleteOptions);
  CheckBoxVerify->setChecked(Source.VerifyFile);
  CheckBoxSendMail->setChecked(Source.SendMail && CheckBoxSendMail->isEnabled());
  EditMailTo->setText(Q(Source.SendTo));
  CheckBoxSendOnFailure->setChecked(Source.SendOnFailure);
  CheckBoxCopyTo->setChecked(Source.CopyTo);
  EditCopyTo->setText(Q(Source.CopyToFolder));
  CheckBoxUseCompression->setChecked(Source.UseCompression);
  ComboBoxCompressionLevel->setCurrentIndex(CompressionChoiceIndex(Source.CompressionLevel));
  CheckBoxUseEncryption->setChecked(Source.UseEncryption);
  ComboBoxKeyType->setCurrentIndex(Source.EncryptionType);
  // The protected password has no clear text to show: a placeholder stands for it until
  // the user types a new one.
  FKeepLoadedPassword = !Source.Password.empty();
  const QString shown = FKeepLoadedPassword ? kPasswordPlaceholder : QString();
  EditPassword->setText(shown);
  EditConfirm->setText(shown);
  EditTemplateName->clear();
  if (&Source != FJob.get()) {
    FJob->Password = Source.Password;
    for (int slot = 0; slot < kSlots; ++slot) {
      FJob->FJobSlots[static_cast<size_t>(slot)] = Source.FJobSlots[static_cast<size_t>(slot)];
      FJob->FScheduleNames[static_cast<size_t>(slot)] = Source.FScheduleNames[static_cast<size_t>(slot)];
    }
  }
  TypeChanged();
  UpdateEnabling();
}

void TBackupWizardForm::LoadDatabaseSelection(const jobs::TBackupInfo& Source) {
  if (&Source != FJob.get()) {
    for (const auto& entry : FJob->FDatabases) {
      const jobs::TDBOptionInfo* named = Source.FDatabases.Find(entry->DatabaseName);
      entry->Selected = named && named->Selected;
      entry->FileSelection = named ? named->FileSelection : std::string();
    }
  }
  RebuildDatabaseTree();
}

TBackupTypeFlags TBackupWizardForm::Types() const {
  if (UsesTypeCheckBoxes(FMode))
    return {CheckBoxFullBackup->isChecked(), CheckBoxDifferentialBackup->isChecked(),
            CheckBoxTransactionLog->isChecked(), CheckBoxFileGroup->isChecked()};
  return {RadioButtonFullBackup->isChecked(), RadioButtonDifferentialBackup->isChecked(),
          RadioButtonTransactionLog->isChecked(), RadioButtonFileGroup->isChecked()};
}

void TBackupWizardForm::TypeChanged() {
  ApplyDatabaseFilter();
  CheckBoxRemoveTruncateLog->setEnabled(Types()[jobs::btLog]);
  UpdatePageTags();
  FillJobNames({});  // rebuilt with a new time stamp on the next visit of the last page
  UpdateButtons();
}

void TBackupWizardForm::UpdatePageTags() {
  const auto tags = PageTags(FMode, Types());
  for (int page = 0; page < kBackupWizardPages; ++page) SetPageTag(page, tags[static_cast<size_t>(page)]);
}

void TBackupWizardForm::UpdateEnabling() {
  const bool deleteOld = CheckBoxDeleteOld->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{findChild<QLabel*>(QStringLiteral("LabelDeleteOld")),
                                                          EditDeleteTime, ComboBoxTimeUnit})
    widget->setEnabled(deleteOld);
  EditCopyTo->setEnabled(CheckBoxCopyTo->isChecked());
  btnCopyToFolder->setEnabled(CheckBoxCopyTo->isChecked());
  const bool mail = CheckBoxSendMail->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{findChild<QLabel*>(QStringLiteral("LabelSendTo")), EditMailTo,
                                                          CheckBoxSendOnFailure})
    widget->setEnabled(mail);
  const bool compression = CheckBoxUseCompression->isChecked();
  findChild<QLabel*>(QStringLiteral("LabelCompressionLevel"))->setEnabled(compression);
  ComboBoxCompressionLevel->setEnabled(compression);
  const bool encryption = CheckBoxUseEncryption->isChecked();
  for (const char* name : {"LabelKeyType", "LabelPassword", "LabelConfirm"})
    findChild<QLabel*>(QString::fromLatin1(name))->setEnabled(encryption);
  for (QWidget* widget : std::initializer_list<QWidget*>{ComboBoxKeyType, EditPassword, EditConfirm})
    widget->setEnabled(encryption);
  ShowPasswordProblem();
  const bool save = CheckBoxSaveToTemplate->isChecked();
  EditTemplateName->setEnabled(save);
  findChild<QLabel*>(QStringLiteral("LabelTemplateName"))->setEnabled(save);
  UpdateButtons();
}

void TBackupWizardForm::ShowPasswordProblem() {
  const std::string problem =
      PasswordProblem(CheckBoxUseEncryption->isChecked(), U(EditPassword->text()), U(EditConfirm->text()));
  LabelPasswordProblem->setText(Q(problem));
  LabelPasswordProblem->setVisible(!problem.empty());
}

TBackupWizardChoices TBackupWizardForm::Choices() const {
  TBackupWizardChoices c;
  c.ServerSelected = SelectedServer() != nullptr;
  c.Types = Types();
  c.RemoveTruncateLog = CheckBoxRemoveTruncateLog->isChecked();
  c.BackupFolder = U(EditBackupFolder->text());
  c.BackupFilename = U(EditBackupFile->text());
  c.Overwrite = CheckBoxOverwrite->isChecked();
  c.DeleteOld = CheckBoxDeleteOld->isChecked();
  c.DeleteCount = ShowsValidCount(EditDeleteTime) ? std::optional<int>(EditDeleteTime->value()) : std::nullopt;
  c.DeleteUnit = ComboBoxTimeUnit->currentIndex();
  c.Verify = CheckBoxVerify->isChecked();
  c.CopyTo = CheckBoxCopyTo->isChecked();
  c.CopyToFolder = U(EditCopyTo->text());
  c.SendMail = CheckBoxSendMail->isChecked();
  c.SendTo = U(EditMailTo->text());
  c.SendOnFailure = CheckBoxSendOnFailure->isChecked();
  c.UseCompression = CheckBoxUseCompression->isChecked();
  c.CompressionLevel = CompressionChoiceLevel(ComboBoxCompressionLevel->currentIndex());
  c.UseEncryption = CheckBoxUseEncryption->isChecked();
  c.KeyType = ComboBoxKeyType->currentIndex();
  c.Password = U(EditPassword->text());
  c.Confirm = U(EditConfirm->text());
  c.PasswordRetyped = !FKeepLoadedPassword;
  c.SaveAsTemplate = CheckBoxSaveToTemplate->isChecked();
  c.TemplateName = U(EditTemplateName->text());
  c.JobNames = JobNameRows();
  c.Busy = FBusy > 0;
  return c;
}

// ---- navigation ----------------------------------------------------------------------------

bool TBackupWizardForm::CanLeavePage(int Index) const { return PageRuleHolds(Index, FMode, Choices(), *FJob); }
bool TBackupWizardForm::CanFinish() const { return console::CanFinish(FMode, Choices(), *FJob); }

QString TBackupWizardForm::StepText(int Index) const {
  std::array<int, kBackupWizardPages> tags{};
  for (int page = 0; page < kBackupWizardPages; ++page) tags[static_cast<size_t>(page)] = PageTag(page);
  return Q(console::StepText(Index, tags));
}

void TBackupWizardForm::EnterPage(int Index) {
  if (Index == wpBackupType && CheckBoxTemplate->isChecked() && FAppliedTemplate != SelectedTemplateID())
    LoadTemplate();
  if (Index == wpSchedule) ShowScheduleTabs();
  if (Index == wpConfirmation && IsScheduleMode(FMode) && JobNameRows().empty())
    FillJobNames(BuildJobNames(FMode, Types(), *FJob, DayNumberOf(CurrentTime()), LocaleFormats()));
}

void TBackupWizardForm::PageChanged(int Index) {
  if (Index == wpFileGroup) LoadFileGroups();
}

void TBackupWizardForm::BuildSummary(QTextEdit* Summary) {
  // The tab counts of the lines assume one font; one tab stop for the values lines them up
  // in any font.
  static const QRegularExpression kTabRun(QStringLiteral("\t+"));
  const TBackupWizardChoices choices = Choices();
  QStringList texts;
  std::vector<bool> headings;
  for (const TSummaryLine& line : console::BuildSummary(FMode, choices, *FJob, U(ComboBoxServer->currentText()), LocaleFormats())) {
    texts << Q(line.Text).replace(kTabRun, QStringLiteral("\t"));
    headings.push_back(line.Heading);
  }
  FitSummaryColumns(Summary, texts);
  for (qsizetype i = 0; i < texts.size(); ++i) AddSummaryLine(Summary, texts[i], headings[static_cast<size_t>(i)]);
}

void TBackupWizardForm::FillJobFromPages() {
  jobs::TServerInfo* server = SelectedServer();
  std::string key;
  if (server) {
    std::lock_guard lock(server->DataLock());
    key = server->FOptions.FAgentPublicKey;
  }
  const auto protect = [key](const std::string& Password) { return jobs::ProtectJobPassword(key, Password); };
  console::FillJob(Choices(), FMode, ChosenBackupType(FMode, Types()), protect, *FJob);
  // The password is now the job's own (protected); Back and Finish again keep it.
  if (!FJob->Password.empty() && !FKeepLoadedPassword) {
    FKeepLoadedPassword = true;
    const QSignalBlocker a(EditPassword), b(EditConfirm);
    EditPassword->setText(kPasswordPlaceholder);
    EditConfirm->setText(kPasswordPlaceholder);
  }
}

void TBackupWizardForm::Finish() {
  jobs::TServerInfo* server = SelectedServer();
  if (!server || IsBusy()) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  try {
    FillJobFromPages();
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
    return;
  }
  client->Assign(*FJob);
  client->SetNotifyWindow(FNotifyWindow);
  if (FMode == M::NewJobs)
    client->FAction = jobs::baCreateJobs;
  else if (FMode == M::EditJobs)
    client->FAction = jobs::baUpdateJobs;
  else if (CheckBoxSaveToTemplate->isChecked())
    client->FOptions.insert(jobs::coSaveAsTemplate);
  server->FOperations->Add(std::move(client))->Execute();
  accept();
}

void TBackupWizardForm::ScriptToClipboard() {
  try {
    FillJobFromPages();
    QApplication::clipboard()->setText(Q(BackupScript(*FJob)));
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
  }
}

void TBackupWizardForm::BrowseFolder(QLineEdit* Edit) {
  jobs::TServerInfo* server = SelectedServer();
  if (!server) return;
  if (const std::optional<std::string> folder = SelectServerFolder(this, *server, U(Edit->text())))
    Edit->setText(Q(*folder));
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

// ---- worker --------------------------------------------------------------------------------

void TBackupWizardForm::RunQuery(std::function<std::function<void()>()> Work) {
  if (FWorker.joinable()) FWorker.join();
  ++FBusy;
  UpdateButtons();
  const int generation = FServerGeneration;
  std::shared_ptr<std::atomic<bool>> alive = FAlive;
  FWorker = std::thread([this, Work = std::move(Work), generation, alive] {
    std::function<void()> done = Work();
    PostToUiThread(
        [this, done = std::move(done), generation, alive] {
          if (!*alive) return;
          if (generation == FServerGeneration) {
            done();
          } else {
            FBusyPanel->SetActive(false);
            EndQuery();
          }
        },
        this);
  });
}

void TBackupWizardForm::EndQuery() {
  FBusy = std::max(0, FBusy - 1);
  UpdateButtons();
}

// ---- templates -----------------------------------------------------------------------------

void TBackupWizardForm::RefreshTemplates() {
  const std::string selected = SelectedTemplateID();
  GridViewTemplate->clear();
  if (jobs::TServerInfo* server = SelectedServer()) {
    std::lock_guard lock(server->DataLock());
    for (int i = 0; i < server->FTemplates->Count(); ++i) {
      const auto* entry = dynamic_cast<const jobs::TBackupInfo*>(server->FTemplates->Items(i));
      if (!entry) continue;
      auto* row = new QTreeWidgetItem(GridViewTemplate, {Q(entry->Name), Q(entry->ID()), QString::number(i)});
      row->setData(0, kRoleIndex, i);
    }
  }
  QTreeWidgetItem* keep = nullptr;
  for (int i = 0; i < GridViewTemplate->topLevelItemCount() && !selected.empty(); ++i)
    if (U(GridViewTemplate->topLevelItem(i)->text(1)) == selected) keep = GridViewTemplate->topLevelItem(i);
  GridViewTemplate->setCurrentItem(keep);
  const bool rows = GridViewTemplate->topLevelItemCount() > 0;
  CheckBoxTemplate->setEnabled(rows);
  if (!rows) CheckBoxTemplate->setChecked(false);
  TemplateCheckChanged();
}

void TBackupWizardForm::TemplateCheckChanged() {
  const bool on = CheckBoxTemplate->isChecked();
  GridViewTemplate->setEnabled(on);
  btnDeleteTemplate->setEnabled(on && GridViewTemplate->topLevelItemCount() > 0);
  if (on && GridViewTemplate->topLevelItemCount() > 0 && !GridViewTemplate->currentItem())
    GridViewTemplate->setCurrentItem(GridViewTemplate->topLevelItem(0));
  // Unused templates are drawn silver.
  for (int i = 0; i < GridViewTemplate->topLevelItemCount(); ++i)
    GridViewTemplate->topLevelItem(i)->setForeground(0, on ? palette().color(QPalette::Text) : QColor(192, 192, 192));
}

std::string TBackupWizardForm::SelectedTemplateID() const {
  const QTreeWidgetItem* row = GridViewTemplate->currentItem();
  return row ? U(row->text(1)) : std::string();
}

void TBackupWizardForm::LoadTemplate() {
  ApplyServerDefaults(*FJob);
  const std::string id = SelectedTemplateID();
  FAppliedTemplate = id;
  jobs::TServerInfo* server = SelectedServer();
  if (id.empty() || !server) {
    RebuildDatabaseTree();
    RefreshTemplates();
    return;
  }
  const jobs::TConnectionProperties login = server->ConnectionProperties();
  FBusyPanel->FMessage = msg::kLoadingTemplate;
  FBusyPanel->SetActive(true);
  RunQuery([this, id, login]() -> std::function<void()> {
    auto loaded = std::make_shared<jobs::TBackupInfo>();
    std::string error;
    bool found = false;
    try {
      const std::shared_ptr<jobs::TSQLExecuteObject> sql = NewQueryObject(login);
      jobs::SqlQuery& q = sql->Query();
      q.SetSQL(jobs::AgentCall("GetTemplate", {id}));
      q.Open();
      if (!q.Eof() && q.HasField("id") && !q.FieldByName("id").AsString().empty()) {
        loaded->LoadFromPayload(q.FieldByName("data").AsString());
        found = true;
      }
    } catch (const std::exception& Error) {
      error = Error.what();
    }
    return [this, loaded, error, found, id] {
      FBusyPanel->SetActive(false);
      if (!error.empty()) ShowError(this, Q(error));
      jobs::TServerInfo* current = SelectedServer();
      if (found && current) {
        // The entry keeps what it loaded until the server's template list is read again.
        std::lock_guard lock(current->DataLock());
        if (jobs::TBackupInfo* entry = TemplateEntry(*current, id)) {
          entry->Assign(*loaded);
          entry->Name = loaded->Name;
        }
      }
      if (found) {
        LoadControls(*loaded);
      } else {
        RebuildDatabaseTree();  // the server defaults the load began with
      }
      RefreshTemplates();
      EndQuery();
    };
  });
}

void TBackupWizardForm::DeleteTemplate() {
  jobs::TServerInfo* server = SelectedServer();
  QTreeWidgetItem* row = GridViewTemplate->currentItem();
  if (AskUser(this, QMessageBox::Question, windowTitle(), msg::kDeleteTemplateQuestion,
              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  if (!server || !row) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  client->SetID(U(row->text(1)));
  client->Name = U(row->text(0));
  client->FAction = jobs::baDeleteTemplate;
  QPointer<TBackupWizardForm> self(this);
  client->OnFinished = [self](jobs::TBackupClient&) {
    if (self) self->RefreshTemplates();
  };
  server->FOperations->Add(std::move(client))->Execute();
}

// ---- schedules and job names ---------------------------------------------------------------

void TBackupWizardForm::ShowScheduleTabs() {
  const TBackupTypeFlags tabs = ScheduleTabs(FMode, Types());
  int first = -1;
  for (int type = 0; type < kSlots; ++type) {
    PageControlSchedule->setTabVisible(type, tabs[static_cast<size_t>(type)]);
    if (first < 0 && tabs[static_cast<size_t>(type)]) first = type;
  }
  if (first >= 0 && !tabs[static_cast<size_t>(PageControlSchedule->currentIndex())])
    PageControlSchedule->setCurrentIndex(first);
  RefreshSchedules();
}

jobs::TScheduleList& TBackupWizardForm::CurrentSlot() {
  return FJob->FJobSlots.at(static_cast<size_t>(std::max(0, PageControlSchedule->currentIndex())));
}

void TBackupWizardForm::RefreshSchedules() {
  const int type = std::max(0, PageControlSchedule->currentIndex());
  QTreeWidget* grid = GridViewSchedules[type];
  grid->clear();
  const jobs::TScheduleList& slot = CurrentSlot();
  const QIcon picture = Resources().ImageListGridView.Icon(4);
  for (int i = 0; i < slot.Count(); ++i) {
    auto* row = new QTreeWidgetItem(grid, {Q(slot.Items(i)->GetDescription(LocaleFormats())), QString::number(i)});
    row->setIcon(0, picture);
    row->setData(0, kRoleIndex, i);
  }
  grid->setCurrentItem(nullptr);
  btnEditSchedule->setEnabled(slot.Count() > 0);
  btnDeleteSchedule->setEnabled(slot.Count() > 0);
  UpdateButtons();
}

int TBackupWizardForm::SelectedScheduleIndex() const {
  const QTreeWidgetItem* row = GridViewSchedules[std::max(0, PageControlSchedule->currentIndex())]->currentItem();
  return row ? row->data(0, kRoleIndex).toInt() : -1;
}

void TBackupWizardForm::CreateSchedule() {
  ScheduleEditor->ResetSchedule();
  if (ScheduleEditor->exec() == QDialog::Accepted) ScheduleEditor->StoreSchedule(*CurrentSlot().Add());
  RefreshSchedules();
}

void TBackupWizardForm::EditSchedule() {
  const int index = SelectedScheduleIndex();
  if (index < 0) return;
  jobs::TScheduleInfo& schedule = *CurrentSlot().Items(index);
  ScheduleEditor->LoadSchedule(schedule);
  if (ScheduleEditor->exec() == QDialog::Accepted) ScheduleEditor->StoreSchedule(schedule);
  RefreshSchedules();
}

void TBackupWizardForm::DeleteSchedule() {
  const int index = SelectedScheduleIndex();
  if (index < 0) return;
  if (AskUser(this, QMessageBox::Question, windowTitle(), msg::kDeleteScheduleQuestion,
              QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok)
    CurrentSlot().Delete(index);
  RefreshSchedules();
}

void TBackupWizardForm::FillJobNames(const std::vector<TJobNameRow>& Rows) {
  const QSignalBlocker quiet(PropertiesViewJobNames);
  PropertiesViewJobNames->clear();
  if (Rows.empty()) return;
  auto* category = new QTreeWidgetItem(PropertiesViewJobNames, {QStringLiteral("Job names")});
  category->setFirstColumnSpanned(true);
  for (const TJobNameRow& row : Rows) {
    auto* item = new QTreeWidgetItem(category, {Q(row.Caption), Q(row.Name)});
    item->setData(0, kRoleIndex, row.Type);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  category->setExpanded(true);
}

std::vector<TJobNameRow> TBackupWizardForm::JobNameRows() const {
  std::vector<TJobNameRow> rows;
  if (PropertiesViewJobNames->topLevelItemCount() == 0) return rows;
  const QTreeWidgetItem* category = PropertiesViewJobNames->topLevelItem(0);
  for (int i = 0; i < category->childCount(); ++i) {
    const QTreeWidgetItem* item = category->child(i);
    rows.push_back({item->data(0, kRoleIndex).toInt(), U(item->text(0)), U(item->text(1))});
  }
  return rows;
}

}  // namespace console::gui
