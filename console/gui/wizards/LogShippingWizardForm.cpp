/*
 * Runs a six-page wizard that sets up log shipping from a source database to a destination
 * database: database pair, backup settings, restore settings, network share, schedules and
 * confirmation. Each page builder creates its widgets and connects their signals to change
 * handlers. The handlers copy defaults derived from the servers into edits and call UpdateEnabling
 * or UpdateButtons. Choices gathers every control into one TLogShippingChoices, which
 * CanLeavePage, the summary and Finish all read. Database lists reload in the background and are
 * polled with FReloadTimer, while the share test runs on FShareThread and reports back to the UI
 * thread. FJob holds the job being built, including its schedule slots, until Finish fills it and
 * queues a TBackupClient on the source server.
 */
#include "console/gui/wizards/LogShippingWizardForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "console/gui/widgets/CompressionList.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/widgets/UiThread.h"
#include "console/core/Messages.h"
#include "console/core/BackupWizardModel.h"
#include "console/core/ShareTest.h"
#include "jobs/tasks/BackupClient.h"

namespace console::gui {
namespace {

// kReloadPollMs is how often DatabasesReloaded checks the refreshing servers. kMaxAge bounds both
// deletion-age spin boxes, kMaxOffset bounds the restore offset in minutes, and kMaxPasswordLength
// caps both encryption password edits.
constexpr int kReloadPollMs = 200;
constexpr int kMaxAge = 60;
constexpr int kMaxOffset = 360;
constexpr int kMaxPasswordLength = 32;
constexpr int kMinimumWidth = 680;
constexpr int kMinimumHeight = 440;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Items come from msg::kAgeUnits in order, and Choices stores the current index as the unit, so
// that list's order is the unit mapping; index 1 is preselected.
QComboBox* UnitCombo(QWidget* Parent, const char* Name) {
  auto* box = Named(new QComboBox(Parent), Name);
  for (std::string_view unit : console::msg::kAgeUnits)
    box->addItem(QString::fromLatin1(unit.data(), static_cast<qsizetype>(unit.size())));
  box->setCurrentIndex(1);
  return box;
}

QSpinBox* CountBox(QWidget* Parent, const char* Name, int Maximum, int Value) {
  auto* box = Named(new QSpinBox(Parent), Name);
  // The range starts at 1, so an age or offset of zero cannot be entered.
  box->setRange(1, Maximum);
  box->setValue(Value);
  return box;
}

QPlainTextEdit* ScheduleText(QWidget* Parent, const char* Name) {
  auto* text = Named(new QPlainTextEdit(Parent), Name);
  // Read-only: only ShowSchedules writes the text, and edits go through the schedule editor
  // dialog.
  text->setReadOnly(true);
  text->setMaximumHeight(60);
  return text;
}

// Edit with a "..." button beside it, as one form row.
QHBoxLayout* WithBrowseButton(QLineEdit* Edit, QPushButton*& Button, const char* Name) {
  // The button takes Edit's parent, so Edit must already have one. It is returned through the
  // reference so the caller's member is set.
  Button = Named(new QPushButton(QStringLiteral("..."), Edit->parentWidget()), Name);
  Button->setAutoDefault(false);
  auto* row = new QHBoxLayout();
  row->addWidget(Edit, 1);
  row->addWidget(Button);
  return row;
}

}  // namespace

// The order of the AddPage calls sets the page indices that EnterPage and CanLeavePage compare
// with the lp constants. The closing UpdateEnabling makes the dependent controls match the initial
// check states.
TLogShippingWizardForm::TLogShippingWizardForm(QWidget* Parent) : TWizardForm(msg::kTopicLogShipping, Parent) {
  setObjectName(QStringLiteral("LogShippingWizardForm"));
  setWindowTitle(msg::kLogShippingCaption);
  setMinimumSize(kMinimumWidth, kMinimumHeight);  // every page's title on one line
  AddPage(BuildDatabasePage(), msg::kShipTitleDatabase);
  AddPage(BuildBackupPage(), msg::kShipTitleBackup);
  AddPage(BuildRestorePage(), msg::kShipTitleRestore);
  AddPage(BuildSharePage(), msg::kShipTitleShare);
  AddPage(BuildSchedulePage(), msg::kShipTitleSchedule);
  AddSummaryPage(msg::kShipTitleConfirm);
  FReloadTimer.setInterval(kReloadPollMs);
  connect(&FReloadTimer, &QTimer::timeout, this, [this] { DatabasesReloaded(); });
  UpdateEnabling();
}

TLogShippingWizardForm::~TLogShippingWizardForm() {
  // The share-test lambda uses this, and a joinable std::thread that is destroyed without a join
  // would terminate the program.
  if (FShareThread.joinable()) FShareThread.join();
}

QWidget* TLogShippingWizardForm::BuildDatabasePage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  // Builds one group box holding a server combo and a database combo, and writes the new combos
  // into the members passed by reference.
  const auto group = [&](const QString& Title, QComboBox*& Server, const char* ServerName, QComboBox*& Database,
                         const char* DatabaseName) {
    auto* box = new QGroupBox(Title, page);
    auto* form = new QFormLayout(box);
    Server = Named(new QComboBox(box), ServerName);
    Database = Named(new QComboBox(box), DatabaseName);
    form->addRow(QStringLiteral("SQL Server"), Server);
    form->addRow(QStringLiteral("Database"), Database);
    layout->addWidget(box);
  };
  group(QStringLiteral("Source database"), ComboBoxSourceServer, "ComboBoxSourceServer", ComboBoxSourceDatabase,
        "ComboBoxSourceDatabase");
  group(QStringLiteral("Destination database"), ComboBoxDestinationServer, "ComboBoxDestinationServer",
        ComboBoxDestinationDatabase, "ComboBoxDestinationDatabase");
  // The destination may be a new copy: its box takes a typed name beside the databases it lists.
  ComboBoxDestinationDatabase->setEditable(true);
  // A typed name is not added to the list; ComboDatabase reads the edit text of this box.
  ComboBoxDestinationDatabase->setInsertPolicy(QComboBox::NoInsert);
  LabelLoading = Named(new QLabel(msg::kShipLoadingDatabases, page), "LabelLoading");
  LabelLoading->hide();
  layout->addWidget(LabelLoading);
  layout->addStretch(1);
  connect(ComboBoxSourceServer, &QComboBox::currentIndexChanged, this, [this] { SourceServerChange(); });
  connect(ComboBoxDestinationServer, &QComboBox::currentIndexChanged, this, [this] { DestinationServerChange(); });
  connect(ComboBoxSourceDatabase, &QComboBox::currentIndexChanged, this, [this] { SourceDatabaseChange(); });
  // The destination reacts to edit text rather than index, because its name may be typed and need
  // not be in the list.
  connect(ComboBoxDestinationDatabase, &QComboBox::editTextChanged, this, [this] { DestinationDatabaseChange(); });
  return page;
}

QWidget* TLogShippingWizardForm::BuildBackupPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  EditBackupFolder = Named(new QLineEdit(page), "EditBackupFolder");
  form->addRow(QStringLiteral("Folder"), WithBrowseButton(EditBackupFolder, btnBackupFolder, "btnBackupFolder"));
  CheckBoxBackupFailureSendMail =
      Named(new QCheckBox(QStringLiteral("Send Email notification on failure"), page), "CheckBoxBackupFailureSendMail");
  EditBackupFailureMailTo = Named(new QLineEdit(page), "EditBackupFailureMailTo");
  form->addRow(CheckBoxBackupFailureSendMail);
  form->addRow(QStringLiteral("Send to"), EditBackupFailureMailTo);
  CheckBoxUseCompression = Named(new QCheckBox(QStringLiteral("Use data compression"), page), "CheckBoxUseCompression");
  CheckBoxUseCompression->setChecked(true);
  ComboBoxCompressionLevel = Named(new QComboBox(page), "ComboBoxCompressionLevel");
  ComboBoxCompressionLevel->addItems(CompressionChoiceItems());
  // The default level is whatever a default-constructed TLogShippingChoices holds, so the form and
  // the model start from the same value.
  ComboBoxCompressionLevel->setCurrentIndex(CompressionChoiceIndex(TLogShippingChoices().CompressionLevel));
  form->addRow(CheckBoxUseCompression, ComboBoxCompressionLevel);
  CheckBoxUseEncryption = Named(new QCheckBox(QStringLiteral("Use data encryption"), page), "CheckBoxUseEncryption");
  ComboBoxKeyType = Named(new QComboBox(page), "ComboBoxKeyType");
  ComboBoxKeyType->addItems({QStringLiteral("AES 128 bit"), QStringLiteral("AES 256 bit")});
  form->addRow(CheckBoxUseEncryption, ComboBoxKeyType);
  // Both password edits are built the same way, and typing in either one re-checks the pair and
  // refreshes the buttons.
  for (QLineEdit** edit : {&EditPassword, &EditConfirm}) {
    *edit = new QLineEdit(page);
    (*edit)->setEchoMode(QLineEdit::Password);
    (*edit)->setMaxLength(kMaxPasswordLength);
    connect(*edit, &QLineEdit::textChanged, this, [this] {
      ShowPasswordProblem();
      UpdateButtons();
    });
  }
  EditPassword->setObjectName(QStringLiteral("EditPassword"));
  EditConfirm->setObjectName(QStringLiteral("EditConfirm"));
  form->addRow(QStringLiteral("Password"), EditPassword);
  form->addRow(QStringLiteral("Confirm"), EditConfirm);
  LabelPasswordProblem = Named(new QLabel(page), "LabelPasswordProblem");
  LabelPasswordProblem->setStyleSheet(QStringLiteral("color: rgb(192,0,0);"));
  LabelPasswordProblem->setWordWrap(true);
  form->addRow(QString(), LabelPasswordProblem);
  LabelPasswordProblem->hide();
  CheckBoxDeleteOld =
      Named(new QCheckBox(msg::kDeleteOldShippedBackups, page), "CheckBoxDeleteOld");
  CheckBoxDeleteOld->setToolTip(msg::kDeleteOldPromise);
  CheckBoxDeleteOld->setChecked(true);
  auto* age = new QHBoxLayout();
  EditDeleteTime = CountBox(page, "EditDeleteTime", kMaxAge, 10);
  ComboBoxTimeUnit = UnitCombo(page, "ComboBoxTimeUnit");
  age->addWidget(new QLabel(msg::kDeleteOldAge, page));
  age->addWidget(EditDeleteTime);
  age->addWidget(ComboBoxTimeUnit);
  form->addRow(CheckBoxDeleteOld);
  form->addRow(age);
  connect(EditBackupFolder, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  // Browses folders on the source server. If no source server is selected, ComboServer returns
  // null and BrowseInto does nothing.
  connect(btnBackupFolder, &QPushButton::clicked, this,
          [this] { BrowseInto(EditBackupFolder, ComboServer(ComboBoxSourceServer), false); });
  connect(EditBackupFailureMailTo, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  for (QCheckBox* box : {CheckBoxBackupFailureSendMail, CheckBoxUseCompression, CheckBoxUseEncryption, CheckBoxDeleteOld})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  return page;
}

QWidget* TLogShippingWizardForm::BuildRestorePage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* state = new QGroupBox(QStringLiteral("Recovery completion state"), page);
  auto* stateForm = new QFormLayout(state);
  RadioButtonNoOperational = Named(new QRadioButton(QStringLiteral("Non-operational (restore with norecovery)"), state),
                                   "RadioButtonNoOperational");
  RadioButtonReadOnly =
      Named(new QRadioButton(QStringLiteral("Read only (restore with standby)"), state), "RadioButtonReadOnly");
  // Non-operational is the default; the undo file and its button are enabled only with read-only,
  // through UpdateEnabling.
  RadioButtonNoOperational->setChecked(true);
  EditUndoFile = Named(new QLineEdit(state), "EditUndoFile");
  stateForm->addRow(RadioButtonNoOperational);
  stateForm->addRow(RadioButtonReadOnly);
  stateForm->addRow(QStringLiteral("Undo file"), WithBrowseButton(EditUndoFile, btnUndoFile, "btnUndoFile"));
  layout->addWidget(state);
  // The job has one mail setting, the backup side's: these two would promise what no job does.
  CheckBoxRestoreFailureSendMail = Named(new QCheckBox(QStringLiteral("Send Email notification on failure"), page),
                                         "CheckBoxRestoreFailureSendMail");
  EditRestoreFailureMailTo = Named(new QLineEdit(page), "EditRestoreFailureMailTo");
  CheckBoxRestoreFailureSendMail->hide();
  EditRestoreFailureMailTo->hide();
  auto* completion = new QGroupBox(QStringLiteral("On completion"), page);
  auto* completionForm = new QFormLayout(completion);
  completionForm->addRow(new QLabel(QStringLiteral("Move processed transaction log backup files to:"), completion));
  EditMoveToFolder = Named(new QLineEdit(completion), "EditMoveToFolder");
  completionForm->addRow(QStringLiteral("Folder"),
                         WithBrowseButton(EditMoveToFolder, ButtonMoveToFolder, "ButtonMoveToFolder"));
  CheckBoxDeleteOldMoveFiles = Named(
      new QCheckBox(msg::kDeleteOldMovedFiles, completion), "CheckBoxDeleteOldMoveFiles");
  CheckBoxDeleteOldMoveFiles->setToolTip(msg::kDeleteOldPromise);
  CheckBoxDeleteOldMoveFiles->setChecked(true);
  auto* age = new QHBoxLayout();
  EditDeleteOldMoveFilesTime = CountBox(completion, "EditDeleteOldMoveFilesTime", kMaxAge, 10);
  ComboBoxDeleteOldMoveFilesTime = UnitCombo(completion, "ComboBoxDeleteOldMoveFilesTime");
  age->addWidget(new QLabel(msg::kDeleteOldAge, completion));
  age->addWidget(EditDeleteOldMoveFilesTime);
  age->addWidget(ComboBoxDeleteOldMoveFilesTime);
  completionForm->addRow(CheckBoxDeleteOldMoveFiles);
  completionForm->addRow(age);
  layout->addWidget(completion);
  layout->addStretch(1);
  for (QLineEdit* edit : {EditUndoFile, EditMoveToFolder})
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  // The undo file is picked as a file on the destination server, and the move-to folder as a
  // folder on the same server.
  connect(btnUndoFile, &QPushButton::clicked, this,
          [this] { BrowseInto(EditUndoFile, ComboServer(ComboBoxDestinationServer), true); });
  connect(ButtonMoveToFolder, &QPushButton::clicked, this,
          [this] { BrowseInto(EditMoveToFolder, ComboServer(ComboBoxDestinationServer), false); });
  // An explicit initializer_list is needed because a radio button and a check box have different
  // types.
  for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{RadioButtonReadOnly, CheckBoxDeleteOldMoveFiles})
    connect(box, &QAbstractButton::toggled, this, [this] { UpdateEnabling(); });
  return page;
}

QWidget* TLogShippingWizardForm::BuildSharePage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* shareRow = new QHBoxLayout();
  EditNetworkShare = Named(new QLineEdit(page), "EditNetworkShare");
  btnTest = Named(new QPushButton(QStringLiteral("&Test"), page), "btnTest");
  btnTest->setAutoDefault(false);
  shareRow->addWidget(new QLabel(QStringLiteral("Network share"), page));
  shareRow->addWidget(EditNetworkShare, 1);
  shareRow->addWidget(btnTest);
  layout->addLayout(shareRow);
  auto* picture = new QGridLayout();
  const auto name = [&](const char* Object) { return Named(new QLabel(page), Object); };
  LabelSourceServerName = name("LabelSourceServerName");
  LabelSourceDatabaseName = name("LabelSourceDatabaseName");
  LabelDestinationServerName = name("LabelDestinationServerName");
  LabelDestinationDatabaseName = name("LabelDestinationDatabaseName");
  picture->addWidget(new QLabel(QStringLiteral("Source SQL Server"), page), 0, 0);
  picture->addWidget(LabelSourceServerName, 0, 1);
  picture->addWidget(new QLabel(QStringLiteral("Database"), page), 1, 0);
  picture->addWidget(LabelSourceDatabaseName, 1, 1);
  // The arrow label spans both rows, between the source and destination columns.
  picture->addWidget(new QLabel(QStringLiteral("\u2192 share \u2192"), page), 0, 2, 2, 1, Qt::AlignCenter);
  picture->addWidget(new QLabel(QStringLiteral("Destnation SQL Server"), page), 0, 3);
  picture->addWidget(LabelDestinationServerName, 0, 4);
  picture->addWidget(new QLabel(QStringLiteral("Database"), page), 1, 3);
  picture->addWidget(LabelDestinationDatabaseName, 1, 4);
  layout->addLayout(picture);
  auto* tip = new QLabel(msg::kShipShareTip, page);
  tip->setWordWrap(true);
  layout->addWidget(tip);
  auto* result = new QHBoxLayout();
  ImageSuccess = Named(new QLabel(page), "ImageSuccess");
  // Only ShareTested shows one of these two images; until then both are hidden.
  ImageSuccess->setPixmap(CommonResources().cxImageListInfo32.Image(0));
  ImageError = Named(new QLabel(page), "ImageError");
  ImageError->setPixmap(CommonResources().cxImageListInfo32.Image(1));
  LabelTestResult = Named(new QLabel(page), "LabelTestResult");
  LabelTestResult->setWordWrap(true);
  result->addWidget(ImageSuccess);
  result->addWidget(ImageError);
  result->addWidget(LabelTestResult, 1);
  layout->addLayout(result);
  layout->addStretch(1);
  connect(EditNetworkShare, &QLineEdit::textChanged, this, [this] { ShareChange(); });
  connect(btnTest, &QPushButton::clicked, this, [this] { TestShareClicked(); });
  ImageSuccess->hide();
  ImageError->hide();
  return page;
}

QWidget* TLogShippingWizardForm::BuildSchedulePage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* backup = new QGroupBox(QStringLiteral("Transaction log backup"), page);
  auto* backupRow = new QHBoxLayout(backup);
  MemoBackupSchedule = ScheduleText(backup, "MemoBackupSchedule");
  btnBackupSchedule = Named(new QPushButton(QStringLiteral("&Edit"), backup), "btnBackupSchedule");
  backupRow->addWidget(MemoBackupSchedule, 1);
  backupRow->addWidget(btnBackupSchedule);
  layout->addWidget(backup);
  auto* restore = new QGroupBox(QStringLiteral("Restore"), page);
  auto* restoreGrid = new QGridLayout(restore);
  RadioButtonRestoreScheduleOffset =
      Named(new QRadioButton(QStringLiteral("Based on transaction log backup schedule (recommended)"), restore),
            "RadioButtonRestoreScheduleOffset");
  RadioButtonRestoreScheduleOffset->setChecked(true);
  EditOffsetTime = CountBox(restore, "EditOffsetTime", kMaxOffset, 10);
  RadioButtonRestoreScheduleSpecifyTime =
      Named(new QRadioButton(QStringLiteral("Specify a schedule"), restore), "RadioButtonRestoreScheduleSpecifyTime");
  MemoRestoreSchedule = ScheduleText(restore, "MemoRestoreSchedule");
  btnRestoreSchedule = Named(new QPushButton(QStringLiteral("E&dit"), restore), "btnRestoreSchedule");
  restoreGrid->addWidget(RadioButtonRestoreScheduleOffset, 0, 0, 1, 3);
  restoreGrid->addWidget(new QLabel(QStringLiteral("Offset"), restore), 1, 0);
  auto* offsetRow = new QHBoxLayout();
  offsetRow->addWidget(EditOffsetTime);
  offsetRow->addWidget(new QLabel(QStringLiteral("minutes"), restore));
  offsetRow->addStretch(1);
  restoreGrid->addLayout(offsetRow, 1, 1, 1, 2);
  restoreGrid->addWidget(RadioButtonRestoreScheduleSpecifyTime, 2, 0, 1, 3);
  restoreGrid->addWidget(MemoRestoreSchedule, 3, 0, 1, 2);
  restoreGrid->addWidget(btnRestoreSchedule, 3, 2);
  layout->addWidget(restore);
  layout->addStretch(1);
  // Slot 0 of FJob.FJobSlots is the backup schedule and slot 1 the restore schedule; ShowSchedules
  // uses the same numbers.
  connect(btnBackupSchedule, &QPushButton::clicked, this, [this] { EditSchedule(0); });
  connect(btnRestoreSchedule, &QPushButton::clicked, this, [this] { EditSchedule(1); });
  // Only the offset radio is connected, because switching between the two exclusive radios toggles
  // both, so this one signal covers every change.
  connect(RadioButtonRestoreScheduleOffset, &QRadioButton::toggled, this, [this] { UpdateEnabling(); });
  return page;
}

// Both combos are filled with their signals blocked, so clearing and adding do not fire the change
// handlers halfway through. The source gets the index FillServerCombo picked, which may be -1, and
// the destination starts with no selection. The handlers then run once in order: source databases,
// the optional preselected database found by its bare name in the item data, destination
// databases, and finally the destination name that defaults from the source.
void TLogShippingWizardForm::LoadServers(const std::vector<jobs::TServerInfo*>& Servers, const std::string& SourceID,
                                         const std::string& Database) {
  int selected = -1;
  FServerItems = FillServerCombo(Servers, SourceID, &selected);
  for (QComboBox* box : {ComboBoxSourceServer, ComboBoxDestinationServer}) {
    const QSignalBlocker blocker(box);
    box->clear();
    for (const TComboItem& item : FServerItems) box->addItem(Q(item.Caption));
    box->setCurrentIndex(box == ComboBoxSourceServer ? selected : -1);
  }
  SourceServerChange();
  if (!Database.empty()) {
    const int index = ComboBoxSourceDatabase->findData(Q(Database));
    if (index >= 0) ComboBoxSourceDatabase->setCurrentIndex(index);
  }
  DestinationServerChange();
  SourceDatabaseChange();
}

jobs::TServerInfo* TLogShippingWizardForm::ComboServer(const QComboBox* Box) const {
  const int index = Box->currentIndex();
  // Both combos were filled from FServerItems in the same order, so a combo index is an index into
  // it. -1 or an index out of range gives nullptr.
  if (index < 0 || index >= static_cast<int>(FServerItems.size())) return nullptr;
  return FServerItems[static_cast<size_t>(index)].Server;
}

std::string TLogShippingWizardForm::ComboDatabase(const QComboBox* Box) {
  // The editable destination box returns the typed text. Other boxes return the item data, the
  // bare name, because a caption may differ from the name; with no selection the result is empty.
  if (Box->isEditable()) return Box->currentText().toStdString();
  return Box->currentIndex() < 0 ? std::string() : Box->currentData().toString().toStdString();
}

// Signals stay blocked, so the caller must run any handler itself. An editable box lists names and
// keeps the text Keep even when it is not listed: findData gives -1 and the edit text is set
// anyway. A read-only box keeps Keep if found, else selects the first item, else -1; an empty Keep
// therefore selects the first database.
void TLogShippingWizardForm::FillDatabaseCombo(jobs::TServerInfo* Server, QComboBox* Box, bool HealthyOnly,
                                               const std::string& Keep) {
  const QSignalBlocker blocker(Box);
  Box->clear();
  // A typed name is a database name: an editable box lists the names, the state in the icon.
  for (const TDatabaseChoice& database : LogShippingDatabases(Server, HealthyOnly))
    Box->addItem(Resources().cxImageListTree.Icon(database.Image), Q(Box->isEditable() ? database.Name : database.Caption),
                 Q(database.Name));
  if (Box->isEditable()) {
    Box->setCurrentIndex(Box->findData(Q(Keep)));
    Box->setEditText(Q(Keep));
    return;
  }
  const int kept = Keep.empty() ? -1 : Box->findData(Q(Keep));
  Box->setCurrentIndex(kept >= 0 ? kept : (Box->count() > 0 ? 0 : -1));
}

void TLogShippingWizardForm::ReloadDatabases(jobs::TServerInfo* Server) {
  // Null servers and servers already in FReloading are skipped, so each server is listed and
  // refreshed only once at a time.
  if (!Server || std::find(FReloading.begin(), FReloading.end(), Server) != FReloading.end()) return;
  Server->StartRefresh(false, jobs::rkDatabases);
  FReloading.push_back(Server);
  LabelLoading->show();
  FReloadTimer.start();
}

bool TLogShippingWizardForm::DatabasesLoading() const { return !FReloading.empty(); }

void TLogShippingWizardForm::DatabasesReloaded() {
  std::vector<jobs::TServerInfo*> done;
  // Servers whose FRefreshing flag has cleared leave FReloading and are refilled; the others stay
  // for the next tick.
  std::erase_if(FReloading, [&](jobs::TServerInfo* Server) {
    if (Server->FRefreshing) return false;
    done.push_back(Server);
    return true;
  });
  for (jobs::TServerInfo* server : done) {
    // The selections are read again for each server, because refilling for an earlier server may
    // have changed them.
    const std::string source = ComboDatabase(ComboBoxSourceDatabase);
    const std::string destination = ComboDatabase(ComboBoxDestinationDatabase);
    if (server == ComboServer(ComboBoxSourceServer)) FillDatabaseCombo(server, ComboBoxSourceDatabase, true, source);
    if (server == ComboServer(ComboBoxDestinationServer)) {
      FillDatabaseCombo(server, ComboBoxDestinationDatabase, false, destination);
      // FillDatabaseCombo blocks signals, so a change in the destination text must start the
      // undo-file update here.
      if (ComboDatabase(ComboBoxDestinationDatabase) != destination) DestinationDatabaseChange();
    }
  }
  // The timer and the loading label stop only when no reload is pending.
  if (FReloading.empty()) {
    FReloadTimer.stop();
    LabelLoading->hide();
  }
  UpdateButtons();
}

void TLogShippingWizardForm::SourceServerChange() {
  jobs::TServerInfo* server = ComboServer(ComboBoxSourceServer);
  // An empty Keep selects the first healthy database of the new server. ApplySourceDefaults sets
  // FJob's defaults from the server and today's day number.
  FillDatabaseCombo(server, ComboBoxSourceDatabase, true, "");
  ApplySourceDefaults(FJob, server, DayNumberOf(CurrentTime().date()));
  const bool canMail = ServerCanMail(server);
  CheckBoxBackupFailureSendMail->setEnabled(canMail);
  // Unchecking as well as disabling means a server that cannot mail never keeps the mail option
  // checked.
  if (!canMail) CheckBoxBackupFailureSendMail->setChecked(false);
  EditBackupFolder->setText(Q(FJob.BackupFolder));
  // The share starts as a folder the source server has; one the user typed stays.
  if (EditNetworkShare->text().isEmpty() || EditNetworkShare->text() == FDefaultShare) {
    FDefaultShare = Q(FJob.BackupFolder);
    EditNetworkShare->setText(FDefaultShare);
  }
  SourceDatabaseChange();
  ReloadDatabases(server);
  UpdateEnabling();
}

void TLogShippingWizardForm::SourceDatabaseChange() {
  // The copy is named after the source until the user names it otherwise.
  const QString source = Q(ComboDatabase(ComboBoxSourceDatabase));
  const QString destination = ComboBoxDestinationDatabase->currentText();
  if (destination.isEmpty() || destination == FDefaultDestination) {
    FDefaultDestination = source;
    ComboBoxDestinationDatabase->setEditText(source);
  }
  UpdateButtons();
}

void TLogShippingWizardForm::DestinationServerChange() {
  jobs::TServerInfo* server = ComboServer(ComboBoxDestinationServer);
  // The current destination name is kept across a change of server. The move-to folder is reset to
  // the new server's backup folder, replacing any folder the user entered.
  FillDatabaseCombo(server, ComboBoxDestinationDatabase, false, ComboDatabase(ComboBoxDestinationDatabase));
  DestinationDatabaseChange();
  EditMoveToFolder->setText(Q(ServerBackupFolder(server)));
  ReloadDatabases(server);
  UpdateEnabling();
}

void TLogShippingWizardForm::DestinationDatabaseChange() {
  // Derived from the destination server and name, so every change of either one overwrites an undo
  // file the user picked.
  EditUndoFile->setText(
      Q(DefaultUndoFile(ComboServer(ComboBoxDestinationServer), ComboDatabase(ComboBoxDestinationDatabase))));
  UpdateButtons();
}

void TLogShippingWizardForm::ShowPasswordProblem() {
  // An empty problem string hides the label; with encryption off, PasswordProblem receives false
  // along with the two texts.
  const std::string problem = PasswordProblem(CheckBoxUseEncryption->isChecked(), EditPassword->text().toStdString(),
                                              EditConfirm->text().toStdString());
  LabelPasswordProblem->setText(Q(problem));
  LabelPasswordProblem->setVisible(!problem.empty());
}

// Mirrors each check box and radio button into the controls that depend on it. The password check
// runs again here because turning encryption on or off changes whether the passwords matter.
void TLogShippingWizardForm::UpdateEnabling() {
  EditBackupFailureMailTo->setEnabled(CheckBoxBackupFailureSendMail->isChecked());
  ComboBoxCompressionLevel->setEnabled(CheckBoxUseCompression->isChecked());
  for (QWidget* control : std::initializer_list<QWidget*>{ComboBoxKeyType, EditPassword, EditConfirm})
    control->setEnabled(CheckBoxUseEncryption->isChecked());
  ShowPasswordProblem();
  EditDeleteTime->setEnabled(CheckBoxDeleteOld->isChecked());
  ComboBoxTimeUnit->setEnabled(CheckBoxDeleteOld->isChecked());
  EditUndoFile->setEnabled(RadioButtonReadOnly->isChecked());
  btnUndoFile->setEnabled(RadioButtonReadOnly->isChecked());
  EditDeleteOldMoveFilesTime->setEnabled(CheckBoxDeleteOldMoveFiles->isChecked());
  ComboBoxDeleteOldMoveFilesTime->setEnabled(CheckBoxDeleteOldMoveFiles->isChecked());
  const bool offset = RadioButtonRestoreScheduleOffset->isChecked();
  EditOffsetTime->setEnabled(offset);
  MemoRestoreSchedule->setEnabled(!offset);
  btnRestoreSchedule->setEnabled(!offset);
  UpdateButtons();
}

TLogShippingChoices TLogShippingWizardForm::Choices() const {
  TLogShippingChoices c;
  c.SourceServer = ComboServer(ComboBoxSourceServer);
  c.DestinationServer = ComboServer(ComboBoxDestinationServer);
  c.SourceDatabase = ComboDatabase(ComboBoxSourceDatabase);
  c.DestinationDatabase = ComboDatabase(ComboBoxDestinationDatabase);
  c.ReplaceDestination = ReplaceConfirmed();
  c.BackupFolder = EditBackupFolder->text().toStdString();
  // Mail counts only while the box is enabled, that is, while the source server can mail.
  c.BackupMail = CheckBoxBackupFailureSendMail->isEnabled() && CheckBoxBackupFailureSendMail->isChecked();
  c.BackupMailTo = EditBackupFailureMailTo->text().toStdString();
  c.UseCompression = CheckBoxUseCompression->isChecked();
  c.CompressionLevel = CompressionChoiceLevel(ComboBoxCompressionLevel->currentIndex());
  c.UseEncryption = CheckBoxUseEncryption->isChecked();
  // The index follows the order of the key-type items added in BuildBackupPage.
  c.KeyType = ComboBoxKeyType->currentIndex();
  c.Password = EditPassword->text().toStdString();
  c.Confirm = EditConfirm->text().toStdString();
  c.DeleteOld = CheckBoxDeleteOld->isChecked();
  c.DeleteOldCount = EditDeleteTime->value();
  c.DeleteOldUnit = ComboBoxTimeUnit->currentIndex();
  c.Standby = RadioButtonReadOnly->isChecked();
  c.UndoFile = EditUndoFile->text().toStdString();
  c.MoveToFolder = EditMoveToFolder->text().toStdString();
  c.DeleteOldMoved = CheckBoxDeleteOldMoveFiles->isChecked();
  c.DeleteOldMovedCount = EditDeleteOldMoveFilesTime->value();
  c.DeleteOldMovedUnit = ComboBoxDeleteOldMoveFilesTime->currentIndex();
  c.Share = EditNetworkShare->text().toStdString();
  c.ShareTested = FShareTested;
  c.RestoreByOffset = RadioButtonRestoreScheduleOffset->isChecked();
  c.OffsetMinutes = EditOffsetTime->value();
  return c;
}

// Asks only when the destination name matches a database that already exists on a selected server.
// The key joins the server's FID and that name with a newline, so a confirmed pair is not asked
// about again, while a change to either part asks again. No is the default button.
bool TLogShippingWizardForm::ConfirmReplace() {
  jobs::TServerInfo* destination = ComboServer(ComboBoxDestinationServer);
  const std::string existing = ExistingDatabase(destination, ComboDatabase(ComboBoxDestinationDatabase));
  if (existing.empty() || !destination) return true;
  const std::string key = destination->FID + '\n' + existing;
  if (FReplaceConfirmed == key) return true;
  const QString text = msg::kShipReplaceDatabase.arg(Q(existing), Q(destination->GetDisplayName()),
                                                      Q(ComboDatabase(ComboBoxSourceDatabase)));
  if (AskUser(this, QMessageBox::Warning, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
      QMessageBox::Yes)
    return false;
  FReplaceConfirmed = key;
  return true;
}

// Recomputes the same key without asking, so Choices reports replacement only for the pair the
// user confirmed.
bool TLogShippingWizardForm::ReplaceConfirmed() const {
  jobs::TServerInfo* destination = ComboServer(ComboBoxDestinationServer);
  const std::string existing = ExistingDatabase(destination, ComboDatabase(ComboBoxDestinationDatabase));
  return destination && !existing.empty() && FReplaceConfirmed == destination->FID + '\n' + existing;
}

bool TLogShippingWizardForm::CanLeavePage(int Index) const {
  // The database page cannot be left while database lists are still reloading; all other rules
  // come from CanLeaveLogShippingPage.
  if (Index == lpDatabase && DatabasesLoading()) return false;
  return CanLeaveLogShippingPage(Index, Choices());
}

void TLogShippingWizardForm::ShareChange() {
  // Any edit voids an earlier test result. Test stays disabled while a test is running.
  FShareTested = false;
  ImageSuccess->hide();
  ImageError->hide();
  LabelTestResult->clear();
  btnTest->setEnabled(!FShareTestRunning);
  UpdateButtons();
}

void TLogShippingWizardForm::TestShareClicked() {
  jobs::TServerInfo* source = ComboServer(ComboBoxSourceServer);
  jobs::TServerInfo* destination = ComboServer(ComboBoxDestinationServer);
  // Does nothing without both servers or while a test is running. Because no test is running, the
  // previous thread has finished, and it must be joined before FShareThread is assigned again,
  // since assigning to a joinable std::thread terminates.
  if (!source || !destination || FShareTestRunning) return;
  if (FShareThread.joinable()) FShareThread.join();
  const QString path = EditNetworkShare->text();
  const TShareTester sourceLogin{source->ConnectionProperties(), source->GetDisplayName()};
  const TShareTester destinationLogin{destination->ConnectionProperties(), destination->GetDisplayName()};
  const bool sameServer = source == destination;
  FShareTestRunning = true;
  btnTest->setEnabled(false);
  ImageSuccess->hide();
  ImageError->hide();
  LabelTestResult->setText(msg::kShipShareTesting);
  // The worker gets copies of the path and both testers and never touches widgets; its result is
  // handed to ShareTested on the UI thread.
  FShareThread = std::thread([this, path, sourceLogin, destinationLogin, sameServer] {
    const TShareTestResult result = TestShareFromBoth(sourceLogin, destinationLogin, sameServer, path.toStdString());
    PostToUiThread([this, path, result] { ShareTested(path, result.Success, Q(result.ErrorText)); }, this);
  });
}

void TLogShippingWizardForm::ShareTested(const QString& Path, bool Success, const QString& ErrorText) {
  FShareTestRunning = false;
  // If the share was edited while the test ran, the result belongs to an old path, so it is
  // dropped and the page is reset.
  if (Path != EditNetworkShare->text()) return ShareChange();  // edited meanwhile: test again
  FShareTested = Success;
  ImageSuccess->setVisible(Success);
  ImageError->setVisible(!Success);
  LabelTestResult->setText(Success ? msg::kShipShareOk : ErrorText);
  // After a success Test stays disabled until the share changes, because ShareChange enables it
  // again.
  btnTest->setEnabled(!Success);
  UpdateButtons();
}

void TLogShippingWizardForm::ShowServerNames() {
  const auto name = [](jobs::TServerInfo* Server) { return Server ? Q(Server->GetDisplayName()) : QString(); };
  LabelSourceServerName->setText(name(ComboServer(ComboBoxSourceServer)));
  LabelSourceDatabaseName->setText(Q(ComboDatabase(ComboBoxSourceDatabase)));
  LabelDestinationServerName->setText(name(ComboServer(ComboBoxDestinationServer)));
  LabelDestinationDatabaseName->setText(Q(ComboDatabase(ComboBoxDestinationDatabase)));
}

void TLogShippingWizardForm::ShowSchedules() {
  const auto describe = [this](size_t Slot) {
    const jobs::TScheduleList& slot = FJob.FJobSlots[Slot];
    // Only the first schedule of each slot is shown; an empty slot shows nothing.
    return slot.Count() > 0 ? Q(slot.Items(0)->GetDescription(LocaleFormats())) : QString();
  };
  MemoBackupSchedule->setPlainText(describe(0));
  MemoRestoreSchedule->setPlainText(describe(1));
}

void TLogShippingWizardForm::EditSchedule(int Slot) {
  jobs::TScheduleList& slot = FJob.FJobSlots[static_cast<size_t>(Slot)];
  // The first schedule of the slot is edited in place. Cancelling leaves it unchanged, but the
  // text is refreshed either way.
  if (slot.Count() == 0) return;
  TScheduleEditorForm editor(this);
  editor.LoadSchedule(*slot.Items(0));
  if (editor.exec() == QDialog::Accepted) editor.StoreSchedule(*slot.Items(0));
  ShowSchedules();
}

void TLogShippingWizardForm::BrowseInto(QLineEdit* Edit, jobs::TServerInfo* Server, bool FileMode) {
  // Without a server there is nothing to browse. File mode takes the first file chosen; cancelling
  // either picker leaves the edit unchanged.
  if (!Server) return;
  const std::string start = Edit->text().toStdString();
  if (FileMode) {
    const std::vector<std::string> files = SelectServerFiles(this, *Server, start, fkDatabaseFiles, false);
    if (!files.empty()) Edit->setText(Q(files.front()));
  } else if (const std::optional<std::string> folder = SelectServerFolder(this, *Server, start)) {
    Edit->setText(Q(*folder));
  }
}

void TLogShippingWizardForm::EnterPage(int Index) {
  switch (Index) {
    case lpBackupSettings:
      // The replace question is asked only when coming from the database page, so stepping back
      // from later pages does not ask again.
      if (ActivePage() == lpDatabase && !ConfirmReplace()) throw TStayOnPage();
      break;
    case lpRestoreSettings:
      UpdateEnabling();
      break;
    case lpShareFolder:
      ShowServerNames();
      ShareChange();  // a share is tested again each time the page is entered
      break;
    case lpSchedule:
      UpdateEnabling();
      ShowSchedules();
      break;
    case lpConfirmation: {
      // The jobs are named from the current choices and the current date and time each time the
      // confirmation page is entered.
      NameLogShippingJobs(FJob, Choices(), DateTimeText(CurrentTime()).toStdString());
      break;
    }
    default:
      break;
  }
}

void TLogShippingWizardForm::BuildSummary(QTextEdit* Summary) {
  SetSummaryColumns(Summary);
  // Each summary line is a heading or plain text, as LogShippingSummary marks it.
  for (const TSummaryLine& line : LogShippingSummary(Choices(), FJob)) AddSummaryLine(Summary, Q(line.Text), line.Heading);
}

void TLogShippingWizardForm::Finish() {
  if (!ConfirmReplace()) return;  // the database may have been listed only since page 1
  const TLogShippingChoices choices = Choices();
  if (!choices.SourceServer || !choices.DestinationServer) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  try {
    // FillLogShippingJob gets a 14-digit timestamp. A throw from it or from Assign shows the error
    // and leaves the wizard open with nothing queued.
    FillLogShippingJob(choices, FJob, CurrentTime().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString());
    client->Assign(FJob);
  } catch (const std::exception& error) {
    ShowError(this, Q(error.what()));
    return;
  }
  client->FAction = jobs::baLogShipping;
  // The client moves into the source server's operations and starts there; accept then closes the
  // wizard.
  choices.SourceServer->FOperations->Add(std::move(client))->Execute();
  accept();
}

}  // namespace console::gui
