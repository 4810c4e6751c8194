#include "console/gui/wizards/RestoreWizardForm.h"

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

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

constexpr double kMillisecondsPerDay = 86400000.0;

QDateTime DayToDateTime(double Value) {
  const double days = std::floor(Value);
  const auto msecs = static_cast<int>(std::lround((Value - days) * kMillisecondsPerDay));
  return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0).addMSecs(std::min(msecs, 86399999)));
}

double DateTimeToDay(const QDate& Date, const QTime& Time) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(Date)) + Time.msecsSinceStartOfDay() / kMillisecondsPerDay;
}

QString DateText(double Value) { return DateTimeText(DayToDateTime(Value)); }

QString TypeText(int Type) {
  std::string text;
  jobs::BackupTypeToText(Type, jobs::tsTitle, text);
  return Q(text);
}

std::string Upper(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// Grids address their cells by column name.
const QStringList kFileColumns{"Status",  "Encrypted",    "Date",     "Type",       "FileName",
                               "FirstLSN", "LastLSN",     "CheckPointLSN", "DifferentialBaseLSN", "ID", "ReturnCode"};
const QStringList kFileCaptions{"OK", "", "Date", "Type", "Filename", "First LSN", "", "Checkpoint LSN",
                                "Differential Base LSN", "", ""};
const QStringList kHiddenColumns{"LastLSN", "ID", "ReturnCode"};
constexpr int kMinFileNameWidth = 200;

int Column(const QTableWidget* Grid, const QString& Name) {
  for (int i = 0; i < Grid->columnCount(); ++i)
    if (Grid->horizontalHeaderItem(i)->data(Qt::UserRole).toString() == Name) return i;
  return -1;
}

QTableWidgetItem* Cell(QTableWidget* Grid, int Row, const QString& Name) {
  const int column = Column(Grid, Name);
  if (column < 0) return nullptr;
  QTableWidgetItem* item = Grid->item(Row, column);
  if (!item) {
    item = new QTableWidgetItem();
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    Grid->setItem(Row, column, item);
  }
  return item;
}

QTableWidget* NewGrid(const char* Name, QStringList Columns, QStringList Captions, QWidget* Parent) {
  auto* grid = new QTableWidget(0, static_cast<int>(Columns.size()), Parent);
  grid->setObjectName(QString::fromLatin1(Name));
  for (int i = 0; i < Columns.size(); ++i) {
    auto* header = new QTableWidgetItem(Captions[i]);
    header->setData(Qt::UserRole, Columns[i]);
    grid->setHorizontalHeaderItem(i, header);
    grid->setColumnHidden(i, kHiddenColumns.contains(Columns[i]));
  }
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(20);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setWordWrap(false);  // one line, cut in the middle: file names differ at their ends
  grid->setTextElideMode(Qt::ElideMiddle);
  for (int i = 0; i < Columns.size(); ++i)
    if (Columns[i] == "Checked" || Columns[i] == "Status" || Columns[i] == "Encrypted")
      grid->setColumnWidth(i, Columns[i] == "Checked" ? 56 : 30);
  return grid;
}

QLabel* NewLabel(const char* Name, const QString& Text, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(QString::fromLatin1(Name));
  return label;
}

template <typename Widget>
Widget* Named(Widget* W, const char* Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

// The information panel above a file grid: icon, text and the password link.
QWidget* NewInfoPanel(const char* Name, const char* IconName, const char* LabelName, const char* LinkName,
                      QLabel*& Icon, QLabel*& Label, QLabel*& Link, QWidget* Parent) {
  auto* panel = Named(new QWidget(Parent), Name);
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
  panel->setPalette(palette);
  Icon = NewLabel(IconName, QString(), panel);
  Icon->setFixedSize(24, 24);
  Label = NewLabel(LabelName, QString(), panel);
  Label->setWordWrap(true);
  Link = NewLabel(LinkName, msg::kEnterPasswordLink, panel);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(Icon);
  row->addWidget(Label, 1);
  row->addWidget(Link);
  panel->hide();
  return panel;
}

QPixmap ValidationPicture(TValidationPicture Picture) {
  switch (Picture) {
    case TValidationPicture::Lock:
      return Resources().cxImageListLock.Image(0);
    case TValidationPicture::Error:
      return CommonResources().cxImageListInfo24.Image(1);
    case TValidationPicture::Warning:
      return CommonResources().cxImageListInfo24.Image(2);
    case TValidationPicture::None:
      break;
  }
  return QPixmap();
}

}  // namespace

// ---- construction ----------------------------------------------------------------------

TRestoreWizardForm::TRestoreWizardForm(QWidget* Parent)
    : TWizardForm(msg::kTopicRestoringBackups, Parent), FStopChecks(std::make_shared<std::atomic<bool>>(false)) {
  setObjectName(QStringLiteral("RestoreWizardForm"));
  setWindowTitle(msg::kRestoreCaption);
  resize(720, 540);
  FPickServerFiles = SelectServerFiles;
  FPickServerFolder = SelectServerFolder;
  FTailLogBackup = [](QWidget* Owner, jobs::TServerInfo& Server, const std::string& Database,
                      jobs::TNotifyWindow& Notify) {
    TBackupWizardForm wizard(Owner);
    wizard.OpenForTailLog(Server, Database, &Notify);
    return wizard.exec() == QDialog::Accepted;
  };
  BuildSourcePage();
  BuildRequiredFilesPage();
  BuildDestinationPage();
  BuildBackupLogPage();
  BuildOptionPage();
  AddSummaryPage(msg::kRestoreTitleConfirmation);
  PopupMenuSummary = new QMenu(this);
  MenuScriptToClipboard = PopupMenuSummary->addAction(QStringLiteral("&Script to Clipboard"));
  MenuScriptToClipboard->setObjectName(QStringLiteral("MenuScriptToClipboard"));
  EditConfirmation->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(EditConfirmation, &QWidget::customContextMenuRequested, this,
          [this](QPoint At) { PopupMenuSummary->popup(EditConfirmation->mapToGlobal(At)); });
  connect(MenuScriptToClipboard, &QAction::triggered, this, &TRestoreWizardForm::ScriptToClipboard);
  SetPageTag(kPageBackupLog, 1);
  FBusyPanel = new TExecutingPanel(this);
  auto* follow = new QTimer(this);
  follow->setInterval(1000);
  connect(follow, &QTimer::timeout, this, [this] { FollowServer(); });
  follow->start();
}

TRestoreWizardForm::~TRestoreWizardForm() {
  StopChecks();
  if (FCountThread.joinable()) FCountThread.join();
}

void TRestoreWizardForm::BuildSourcePage() {
  auto* page = new QWidget();
  ComboBoxSource = Named(new QComboBox(page), "ComboBoxSource");
  ComboBoxSource->addItems({msg::kRestoreFromHistory, msg::kRestoreFromFiles});
  cxPageControlSource = Named(new QStackedWidget(page), "cxPageControlSource");

  auto* history = new QWidget();
  ComboBoxHistoryServer = Named(new QComboBox(history), "ComboBoxHistoryServer");
  ComboBoxDatabase = Named(new QComboBox(history), "ComboBoxDatabase");
  GridViewHistory = NewGrid("GridViewHistory", {"Checked", "RestorePoint", "Type", "ID"},
                            {"Restore", "Available Restore Points", "Type", ""}, history);
  GridViewHistory->setColumnHidden(3, true);
  auto* historyLayout = new QGridLayout(history);
  historyLayout->addWidget(new QLabel(QStringLiteral("SQL Server"), history), 0, 0);
  historyLayout->addWidget(ComboBoxHistoryServer, 0, 1);
  historyLayout->addWidget(new QLabel(QStringLiteral("Database"), history), 1, 0);
  historyLayout->addWidget(ComboBoxDatabase, 1, 1);
  historyLayout->addWidget(GridViewHistory, 2, 0, 1, 2);
  cxPageControlSource->addWidget(history);

  auto* files = new QWidget();
  ComboBoxFileServer = Named(new QComboBox(files), "ComboBoxFileServer");
  EditFileName = Named(new QLineEdit(files), "EditFileName");
  btnAdd = Named(new QPushButton(QStringLiteral("&Add"), files), "btnAdd");
  btnDelete = Named(new QPushButton(QStringLiteral("&Delete"), files), "btnDelete");
  btnPurge = Named(new QPushButton(QStringLiteral("&Purge"), files), "btnPurge");
  PanelFilesInfo = NewInfoPanel("PanelFilesInfo", "IconFiles", "LabelFilesInfo", "LabelEnterPasswordFromFiles", IconFiles,
                                LabelFilesInfo, LabelEnterPasswordFromFiles, files);
  GridViewFiles = NewGrid("GridViewFiles", kFileColumns, kFileCaptions, files);
  auto* filesLayout = new QGridLayout(files);
  filesLayout->addWidget(new QLabel(QStringLiteral("SQL Server"), files), 0, 0);
  filesLayout->addWidget(ComboBoxFileServer, 0, 1, 1, 3);
  filesLayout->addWidget(EditFileName, 1, 0, 1, 2);
  filesLayout->addWidget(btnAdd, 1, 2);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnDelete);
  buttons->addWidget(btnPurge);
  filesLayout->addLayout(buttons, 1, 3);
  filesLayout->addWidget(PanelFilesInfo, 2, 0, 1, 4);
  filesLayout->addWidget(GridViewFiles, 3, 0, 1, 4);
  cxPageControlSource->addWidget(files);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("<b>Backups to restore</b>"), page));
  layout->addWidget(ComboBoxSource);
  layout->addWidget(cxPageControlSource, 1);
  AddPage(page, msg::kRestoreTitleSource);

  connect(ComboBoxSource, &QComboBox::currentIndexChanged, this, [this] { SourceChanged(); });
  for (QComboBox* combo : {ComboBoxHistoryServer, ComboBoxFileServer}) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this] {
      const bool any = ComboBoxFileServer->count() > 0 && ComboBoxFileServer->currentIndex() >= 0;
      for (QPushButton* button : {btnAdd, btnDelete, btnPurge}) button->setEnabled(any);
      PurgeFiles();
      ServerChanged();
      UpdateButtons();
    });
  }
  connect(ComboBoxDatabase, &QComboBox::currentIndexChanged, this, [this] { DatabaseChanged(); });
  connect(GridViewHistory, &QTableWidget::cellClicked, this, [this](int Row, int) { HistoryRowChosen(Row); });
  connect(GridViewHistory, &QTableWidget::currentCellChanged, this, [this](int Row, int) {
    if (Row >= 0) HistoryRowChosen(Row);
  });
  connect(btnAdd, &QPushButton::clicked, this, [this] {
    jobs::TServerInfo* server = ActiveServer();
    if (!server || FChecking) return;
    // A typed path is added as it stands; else the server folder browser picks the files.
    const std::string typed = EditFileName->text().trimmed().toStdString();
    const std::vector<std::string> names =
        typed.empty() ? FPickServerFiles(this, *server, std::string(), fkBackupFiles, true) : std::vector{typed};
    EditFileName->clear();
    if (!names.empty()) AddFiles(names, FBrowsedFiles, GridViewFiles);
  });
  connect(EditFileName, &QLineEdit::returnPressed, btnAdd, &QPushButton::click);
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteFile(); });
  connect(btnPurge, &QPushButton::clicked, this, [this] { PurgeFiles(); });
  auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), GridViewFiles);
  deleteKey->setContext(Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] { DeleteFile(); });
  connect(LabelEnterPasswordFromFiles, &QLabel::linkActivated, this, [this] { EnterPassword(); });
}

void TRestoreWizardForm::BuildRequiredFilesPage() {
  auto* page = new QWidget();
  PanelRequiredFilesInfo = NewInfoPanel("PanelRequiredFilesInfo", "IconRequiredFiles", "LabelRequiredFilesInfo",
                                        "LabelEnterPasswordFromHistory", IconRequiredFiles, LabelRequiredFilesInfo,
                                        LabelEnterPasswordFromHistory, page);
  GridViewRequiredFiles =
      NewGrid("GridViewRequiredFiles", QStringList{"Checked"} + kFileColumns, QStringList{"Restore"} + kFileCaptions, page);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("<b>Required Files</b>"), page));
  layout->addWidget(new QLabel(QStringLiteral("All files required to restore to the chosen restore point:"), page));
  layout->addWidget(PanelRequiredFilesInfo);
  layout->addWidget(GridViewRequiredFiles, 1);
  AddPage(page, msg::kRestoreTitleRequired);
  connect(GridViewRequiredFiles, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    if (Item->column() != Column(GridViewRequiredFiles, QStringLiteral("Checked"))) return;
    const QTableWidgetItem* id = Cell(GridViewRequiredFiles, Item->row(), QStringLiteral("ID"));
    const int index = FHistoryFiles.IndexOfID(id->text().toStdString());
    if (index < 0) return;
    FHistoryFiles.Items(index)->FSelected = Item->checkState() == Qt::Checked;
    UpdateButtons();
  });
  connect(LabelEnterPasswordFromHistory, &QLabel::linkActivated, this, [this] { EnterPassword(); });
}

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

void TRestoreWizardForm::BuildBackupLogPage() {
  auto* page = new QWidget();
  LabelInforamtion = NewLabel("LabelInforamtion", msg::kTailNotBackedUpYet, page);
  LabelInforamtion->setWordWrap(true);
  LabelHowToProceed = NewLabel("LabelHowToProceed", QStringLiteral("Choose how you would like to proceed:"), page);
  RadioButtonBackupLog = Named(
      new QRadioButton(QStringLiteral("Back up the transaction log before proceeding with the restore"), page),
      "RadioButtonBackupLog");
  RadioButtonBackupLog->setChecked(true);
  RadioButtonDiscardLog = Named(
      new QRadioButton(QStringLiteral("Discard transactions in the tail of the transaction log (WITH REPLACE)"), page),
      "RadioButtonDiscardLog");
  btnBackupNow = Named(new QPushButton(QStringLiteral("Back &Up Now"), page), "btnBackupNow");
  LabelBackupLogResult = NewLabel("LabelBackupLogResult", QString(), page);
  LabelNext = NewLabel("LabelNext", QStringLiteral("Click 'Next' to proceed with the restore."), page);
  ImageBackupSuccessful = NewLabel("ImageBackupSuccessful", QString(), page);
  ImageBackupSuccessful->setPixmap(CommonResources().cxImageListInfo16.Image(0));
  ImageBackupError = NewLabel("ImageBackupError", QString(), page);
  ImageBackupError->setPixmap(CommonResources().cxImageListInfo16.Image(1));
  for (QLabel* hidden : {LabelBackupLogResult, LabelNext, ImageBackupSuccessful, ImageBackupError}) hidden->hide();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(LabelInforamtion);
  layout->addWidget(LabelHowToProceed);
  layout->addWidget(RadioButtonBackupLog);
  auto* now = new QHBoxLayout();
  now->addSpacing(20);
  now->addWidget(btnBackupNow);
  now->addStretch(1);
  layout->addLayout(now);
  layout->addWidget(RadioButtonDiscardLog);
  auto* result = new QHBoxLayout();
  result->addWidget(ImageBackupSuccessful);
  result->addWidget(ImageBackupError);
  result->addWidget(LabelBackupLogResult, 1);
  layout->addLayout(result);
  layout->addWidget(LabelNext);
  layout->addStretch(1);
  AddPage(page, msg::kRestoreTitleBackupLog);
  for (QRadioButton* radio : {RadioButtonBackupLog, RadioButtonDiscardLog})
    connect(radio, &QRadioButton::toggled, this, [this] {
      btnBackupNow->setEnabled(RadioButtonBackupLog->isChecked() && RadioButtonBackupLog->isEnabled());
      UpdateButtons();
    });
  connect(btnBackupNow, &QPushButton::clicked, this, [this] { BackupNow(); });
}

void TRestoreWizardForm::BuildOptionPage() {
  auto* page = new QWidget();
  auto* recovery = new QGroupBox(QStringLiteral("Recovery completion state"), page);
  RadioButtonOperational = Named(new QRadioButton(QStringLiteral("Operational (restore with recovery)"), recovery),
                                 "RadioButtonOperational");
  RadioButtonOperational->setChecked(true);
  RadioButtonNoOperational = Named(new QRadioButton(QStringLiteral("Non-operational (restore with norecovery)"), recovery),
                                   "RadioButtonNoOperational");
  RadioButtonReadOnly =
      Named(new QRadioButton(QStringLiteral("Read only (restore with standby)"), recovery), "RadioButtonReadOnly");
  LabelUndoFIle = NewLabel("LabelUndoFIle", QStringLiteral("Undo file"), recovery);
  EditUndoFile = Named(new QLineEdit(recovery), "EditUndoFile");
  LabelUndoFIle->setBuddy(EditUndoFile);
  LabelInvalidFilename = NewLabel("LabelInvalidFilename", QString(), recovery);
  LabelInvalidFilename->setStyleSheet(QStringLiteral("color: rgb(192,0,0);"));
  LabelInvalidFilename->hide();
  auto* recoveryLayout = new QGridLayout(recovery);
  recoveryLayout->addWidget(RadioButtonOperational, 0, 0, 1, 2);
  recoveryLayout->addWidget(RadioButtonNoOperational, 1, 0, 1, 2);
  recoveryLayout->addWidget(RadioButtonReadOnly, 2, 0, 1, 2);
  recoveryLayout->addWidget(LabelUndoFIle, 3, 0);
  recoveryLayout->addWidget(EditUndoFile, 3, 1);
  btnUndoFIle = Named(new QPushButton(QStringLiteral("..."), recovery), "btnUndoFIle");
  recoveryLayout->addWidget(btnUndoFIle, 3, 2);
  recoveryLayout->addWidget(LabelInvalidFilename, 4, 0, 1, 2);

  auto* log = new QGroupBox(QStringLiteral("Transaction Log"), page);
  CheckBoxToPoint = Named(new QCheckBox(QStringLiteral("Restore transaction log to point in time"), log), "CheckBoxToPoint");
  LabelLog = NewLabel("LabelLog", QStringLiteral("Transaction log"), log);
  ComboBoxTransactionLog = Named(new QComboBox(log), "ComboBoxTransactionLog");
  LabelLog->setBuddy(ComboBoxTransactionLog);
  DateTimePickerDatePoint = Named(new QDateEdit(log), "DateTimePickerDatePoint");
  DateTimePickerDatePoint->setCalendarPopup(true);
  DateTimePickerTimePoint = Named(new QTimeEdit(log), "DateTimePickerTimePoint");
  DateTimePickerTimePoint->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  TrackBarTime = Named(new QSlider(Qt::Horizontal, log), "TrackBarTime");
  TrackBarTime->setRange(1, 200);
  TrackBarTime->setValue(200);
  auto* logLayout = new QGridLayout(log);
  logLayout->addWidget(CheckBoxToPoint, 0, 0, 1, 3);
  logLayout->addWidget(LabelLog, 1, 0);
  logLayout->addWidget(ComboBoxTransactionLog, 1, 1, 1, 2);
  logLayout->addWidget(DateTimePickerDatePoint, 2, 1);
  logLayout->addWidget(DateTimePickerTimePoint, 2, 2);
  logLayout->addWidget(TrackBarTime, 3, 0, 1, 3);

  auto* mail = new QGroupBox(QStringLiteral("On completion"), page);
  CheckBoxSendMail = Named(new QCheckBox(QStringLiteral("Send Email notification"), mail), "CheckBoxSendMail");
  CheckBoxSendMail->setEnabled(false);
  LabelSendMail = NewLabel("LabelSendMail", QStringLiteral("Send to"), mail);
  EditMailTo = Named(new QLineEdit(mail), "EditMailTo");
  LabelSendMail->setBuddy(EditMailTo);
  auto* mailLayout = new QGridLayout(mail);
  mailLayout->addWidget(CheckBoxSendMail, 0, 0, 1, 2);
  mailLayout->addWidget(LabelSendMail, 1, 0);
  mailLayout->addWidget(EditMailTo, 1, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(recovery);
  layout->addWidget(log);
  layout->addWidget(mail);
  layout->addStretch(1);
  AddPage(page, msg::kRestoreTitleOption);

  for (QRadioButton* radio : {RadioButtonOperational, RadioButtonNoOperational, RadioButtonReadOnly})
    connect(radio, &QRadioButton::toggled, this, [this] { RecoveryChanged(); });
  connect(EditUndoFile, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(btnUndoFIle, &QPushButton::clicked, this, [this] {
    jobs::TServerInfo* server = ActiveServer();
    if (!server) return;
    const std::vector<std::string> paths = FPickServerFiles(this, *server, std::string(), fkBackupFiles, false);
    if (!paths.empty()) EditUndoFile->setText(Q(paths.front()));
  });
  connect(CheckBoxToPoint, &QCheckBox::toggled, this, [this] { PointInTimeChanged(); });
  connect(ComboBoxTransactionLog, &QComboBox::currentIndexChanged, this, [this] { TransactionLogChanged(); });
  connect(TrackBarTime, &QSlider::valueChanged, this, [this] { TrackBarTimeChange(); });
  connect(DateTimePickerDatePoint, &QDateEdit::dateChanged, this, [this] { PointTyped(); });
  connect(DateTimePickerTimePoint, &QTimeEdit::timeChanged, this, [this] { PointTyped(); });
  for (QDateTimeEdit* edit : std::initializer_list<QDateTimeEdit*>{DateTimePickerDatePoint, DateTimePickerTimePoint})
    SelectSectionOnClick(*edit);
  connect(CheckBoxSendMail, &QCheckBox::toggled, this, [this](bool On) {
    LabelSendMail->setEnabled(On);
    EditMailTo->setEnabled(On);
  });
}

// ---- start and the frame -----------------------------------------------------------------

void TRestoreWizardForm::Start(jobs::TServerList& ServerList, const TTreeNode* Node, const std::string& ServerID,
                               const jobs::TLogInfo* HistoryEntry) {
  std::vector<jobs::TServerInfo*> servers;
  for (int i = 0; i < ServerList.Count(); ++i) servers.push_back(ServerList.Items(i));
  int selected = -1;
  const TComboItems items = FillServerCombo(servers, ServerID, &selected);
  for (QComboBox* combo : {ComboBoxHistoryServer, ComboBoxFileServer}) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const TComboItem& item : items)
      combo->addItem(Q(item.Caption), QVariant::fromValue(static_cast<void*>(item.Server)));
    combo->setCurrentIndex(selected);
  }
  ComboBoxSource->setCurrentIndex(0);
  SourceChanged();
  RecoveryChanged();
  PointInTimeChanged();
  LabelSendMail->setEnabled(false);
  EditMailTo->setEnabled(false);
  const bool any = ComboBoxFileServer->count() > 0 && ComboBoxFileServer->currentIndex() >= 0;
  for (QPushButton* button : {btnAdd, btnDelete, btnPurge}) button->setEnabled(any);
  ServerChanged();
  DestinationChanged();
  if (HistoryEntry) {
    SelectDatabase(ComboBoxDatabase, HistoryEntry->GetDatabaseName());
    for (int row = 0; row < GridViewHistory->rowCount(); ++row)
      if (Cell(GridViewHistory, row, QStringLiteral("ID"))->text().toStdString() == HistoryEntry->FBackup.BackupSetUUID)
        HistoryRowChosen(row);
  } else if (GetNodeKind(Node) == nkDatabase && Node->Database()) {
    SelectDatabase(ComboBoxDatabase, Node->Database()->Name);
  }
  UpdateButtons();
}

QString TRestoreWizardForm::StepText(int Index) const {
  static const char* const kSteps[] = {"Step 1 of ", "Step 1 (continued) of ", "Step 2 of ",
                                       "Step 2 (continued) of ", "Step 3 of ", "Step 4 of "};
  return QString::fromLatin1(kSteps[std::clamp(Index, 0, 5)]) + QString::number(4);
}

bool TRestoreWizardForm::HistoryMode() const { return ComboBoxSource->currentIndex() == 0; }
jobs::TRestoreFileList& TRestoreWizardForm::ActiveFiles() { return HistoryMode() ? FHistoryFiles : FBrowsedFiles; }
const jobs::TRestoreFileList& TRestoreWizardForm::ActiveFiles() const {
  return HistoryMode() ? FHistoryFiles : FBrowsedFiles;
}
QTableWidget* TRestoreWizardForm::ActiveGrid() const { return HistoryMode() ? GridViewRequiredFiles : GridViewFiles; }
QComboBox* TRestoreWizardForm::ActiveServerCombo() const {
  return HistoryMode() ? ComboBoxHistoryServer : ComboBoxFileServer;
}
jobs::TServerInfo* TRestoreWizardForm::ActiveServer() const {
  const QComboBox* combo = ActiveServerCombo();
  if (combo->currentIndex() < 0) return nullptr;
  return static_cast<jobs::TServerInfo*>(combo->currentData().value<void*>());
}

std::string TRestoreWizardForm::DestinationName() const {
  if (!RadioButtonExistDatabase->isChecked()) return EditNewBackup->text().toStdString();
  const jobs::TDatabaseProperties* database = SelectedDatabase(ComboBoxExistDatabase);
  return database && ComboBoxExistDatabase->isEnabled() ? database->Name : std::string();
}

const jobs::TDatabaseProperties* TRestoreWizardForm::SelectedDatabase(const QComboBox* Combo) const {
  jobs::TServerInfo* server = ActiveServer();
  if (!server || Combo->currentIndex() < 0) return nullptr;
  // By name: a refresh meanwhile may have added a database before it in the server's list.
  const int index = server->IndexOfDatabase(Combo->currentData().toString().toStdString());
  return index >= 0 ? &server->FDatabases[static_cast<size_t>(index)] : nullptr;
}

bool TRestoreWizardForm::CanLeavePage(int Index) const {
  if (FChecking) return false;
  switch (Index) {
    case kPageSource:
      if (ActiveServerCombo()->currentIndex() < 0) return false;
      if (!HistoryMode())
        return ValidateFiles(FBrowsedFiles, PanelFilesInfo, LabelEnterPasswordFromFiles, LabelFilesInfo, IconFiles);
      return !CheckedHistoryID().empty();
    case kPageRequiredFiles: {
      const bool valid = ValidateFiles(FHistoryFiles, PanelRequiredFilesInfo, LabelEnterPasswordFromHistory,
                                       LabelRequiredFilesInfo, IconRequiredFiles);
      if (FRequiredProblem.empty()) return valid;
      PanelRequiredFilesInfo->show();
      LabelRequiredFilesInfo->setText(Q(FRequiredProblem));
      IconRequiredFiles->setPixmap(ValidationPicture(TValidationPicture::Error));
      return false;
    }
    case kPageDestination:
      return CanLeaveDestination();
    case kPageBackupLog:
      return RadioButtonDiscardLog->isChecked() || !LabelNext->isHidden();
    case kPageOption: {
      const std::string undo = EditUndoFile->text().toStdString();
      const bool invalid = RadioButtonReadOnly->isChecked() && jobs::IsInvalidPathTemplate(BareFileName(undo));
      LabelInvalidFilename->setText(undo.empty() ? msg::kUndoFolderEmpty : msg::kUndoFolderInvalid);
      LabelInvalidFilename->setVisible(invalid);
      if (invalid) return false;
      // A point the chosen backups cannot reach would restore another state without a word.
      const std::string outside =
          CheckBoxToPoint->isChecked() && CheckBoxToPoint->isEnabled()
              ? PointOutsideReach(ActiveFiles(), ComboBoxTransactionLog->currentData().toString().toStdString(),
                                  DateTimeToDay(DateTimePickerDatePoint->date(), DateTimePickerTimePoint->time()),
                                  [](double Day) { return DayToDateTime(Day).toString(Qt::ISODate).replace('T', ' ').toStdString(); })
              : std::string();
      LabelInvalidFilename->setText(Q(outside));
      LabelInvalidFilename->setVisible(!outside.empty());
      return outside.empty();
    }
    default:
      return true;
  }
}

void TRestoreWizardForm::EnterPage(int Index) {
  FForward = true;
  if (Index == kPageOption) PrepareOptionPage();
}

void TRestoreWizardForm::PageChanged(int Index) {
  const bool forward = FForward;
  FForward = false;
  if (!forward) return;
  if (Index == kPageRequiredFiles) EnterRequiredFiles();
  if (Index == kPageDestination) EnterDestination();
  if (Index == kPageBackupLog) EnterBackupLog();
  if (Index == kPageOption) EnterOptionPage();
}

void TRestoreWizardForm::closeEvent(QCloseEvent* Event) {
  StopChecks();
  TWizardForm::closeEvent(Event);
}

void TRestoreWizardForm::reject() {
  StopChecks();
  TWizardForm::reject();
}

// ---- source page -------------------------------------------------------------------------

void TRestoreWizardForm::SourceChanged() {
  cxPageControlSource->setCurrentIndex(HistoryMode() ? 0 : 1);
  SetPageTag(kPageRequiredFiles, HistoryMode() ? 0 : 1);
  ServerChanged();
  UpdateButtons();
}

void TRestoreWizardForm::ServerChanged() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  CheckBoxSendMail->setEnabled(!server->FOptions.SMTPServer.empty() && !server->FOptions.SMTPAccount.empty());
  FillDatabaseCombo(ComboBoxDatabase);
  FillDatabaseCombo(ComboBoxExistDatabase);
  DatabaseChanged();
}

void TRestoreWizardForm::FillDatabaseCombo(QComboBox* Combo) {
  const QSignalBlocker block(Combo);
  Combo->clear();
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  const std::lock_guard<std::mutex> lock(server->DataLock());
  for (int i = 0; i < server->FDatabaseCount; ++i) {
    const jobs::TDatabaseProperties& database = server->FDatabases[static_cast<size_t>(i)];
    if (!database.Name.empty())
      Combo->addItem(Q(database.DisplayName.empty() ? database.Name : database.DisplayName), Q(database.Name));
  }
  Combo->setCurrentIndex(-1);
}

void TRestoreWizardForm::SelectDatabase(QComboBox* Combo, const std::string& Name) {
  int match = -1;
  for (int i = 0; i < Combo->count(); ++i)
    if (Combo->itemData(i).toString().toStdString() == Name) match = i;
  {
    const QSignalBlocker block(Combo);
    Combo->setCurrentIndex(match);
  }
  if (match < 0) {
    if (Combo->count() > 0) {
      const QSignalBlocker block(Combo);
      Combo->setCurrentIndex(0);
    }
    RadioButtonNewBackup->setChecked(true);
    EditNewBackup->setText(Q(Name));
    DestinationChanged();
  }
  if (Combo == ComboBoxDatabase) DatabaseChanged();
  if (Combo == ComboBoxExistDatabase) DestinationChanged();
}

void TRestoreWizardForm::DatabaseChanged() {
  jobs::TServerInfo* server = ActiveServer();
  const QSignalBlocker block(GridViewHistory);
  GridViewHistory->setRowCount(0);
  const jobs::TDatabaseProperties* database = SelectedDatabase(ComboBoxDatabase);
  FShownServer = ShownServerState();
  if (server && database && server->FHistory) {
    const std::string name = Upper(database->Name);
    const std::lock_guard<std::mutex> lock(server->DataLock());
    for (int i = server->FHistory->Count() - 1; i >= 0; --i) {
      const jobs::TLogInfo& entry = *server->FHistory->Items(i);
      if (entry.FKind != jobs::lkBackup || entry.FBackup.ReturnCode < 0 || Upper(entry.FBackup.DBName) != name) continue;
      const int row = GridViewHistory->rowCount();
      GridViewHistory->insertRow(row);
      Cell(GridViewHistory, row, QStringLiteral("Checked"))->setCheckState(Qt::Unchecked);
      Cell(GridViewHistory, row, QStringLiteral("RestorePoint"))->setText(DateText(entry.FBackup.StartTime));
      Cell(GridViewHistory, row, QStringLiteral("Type"))
          ->setText(TypeText(jobs::BackupTypeFromLetter(entry.FBackup.BackupType)));
      Cell(GridViewHistory, row, QStringLiteral("ID"))->setText(Q(entry.FBackup.BackupSetUUID));
    }
  }
  GridViewHistory->setCurrentCell(-1, -1);
  GridViewHistory->resizeColumnToContents(1);
  UpdateButtons();
}

TRestoreWizardForm::TShownServer TRestoreWizardForm::ShownServerState() const {
  TShownServer state;
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return state;
  const std::lock_guard<std::mutex> lock(server->DataLock());
  for (int i = 0; i < server->FDatabaseCount; ++i) state.Databases.push_back(server->FDatabases[static_cast<size_t>(i)].Name);
  state.HistoryCount = server->FHistory ? server->FHistory->Count() : 0;
  return state;
}

// The server's refreshes go on while the wizard is open: a database the combos do not list
// yet, or restore points that came in since, are shown without losing what was chosen.
void TRestoreWizardForm::FollowServer() {
  if (ActivePage() != kPageSource || FChecking) return;
  const TShownServer now = ShownServerState();
  if (now.Databases == FShownServer.Databases && now.HistoryCount == FShownServer.HistoryCount) return;
  const std::string database = ComboBoxDatabase->currentData().toString().toStdString();
  const std::string destination = ComboBoxExistDatabase->currentData().toString().toStdString();
  const std::string point = CheckedHistoryID();
  if (now.Databases != FShownServer.Databases) {
    FillDatabaseCombo(ComboBoxDatabase);
    FillDatabaseCombo(ComboBoxExistDatabase);
    for (auto [combo, name] : {std::pair{ComboBoxDatabase, database}, std::pair{ComboBoxExistDatabase, destination}}) {
      const QSignalBlocker block(combo);
      combo->setCurrentIndex(combo->findData(Q(name)));
    }
  }
  DatabaseChanged();
  for (int row = 0; row < GridViewHistory->rowCount() && !point.empty(); ++row)
    if (Cell(GridViewHistory, row, QStringLiteral("ID"))->text().toStdString() == point) HistoryRowChosen(row);
}

void TRestoreWizardForm::HistoryRowChosen(int Row) {
  if (Row < 0 || Row >= GridViewHistory->rowCount()) return;
  const QSignalBlocker block(GridViewHistory);
  for (int row = 0; row < GridViewHistory->rowCount(); ++row)
    Cell(GridViewHistory, row, QStringLiteral("Checked"))->setCheckState(row == Row ? Qt::Checked : Qt::Unchecked);
  GridViewHistory->selectRow(Row);
  UpdateButtons();
}

std::string TRestoreWizardForm::CheckedHistoryID() const {
  auto* grid = GridViewHistory;
  for (int row = 0; row < grid->rowCount(); ++row)
    if (Cell(grid, row, QStringLiteral("Checked"))->checkState() == Qt::Checked)
      return Cell(grid, row, QStringLiteral("ID"))->text().toStdString();
  return std::string();
}

void TRestoreWizardForm::EnterRequiredFiles() {
  StopChecks();
  GridViewRequiredFiles->setRowCount(0);
  FHistoryFiles.Clear();
  FRequiredProblem.clear();
  jobs::TServerInfo* server = ActiveServer();
  if (!server || !server->FHistory) return;
  TRequiredFiles required;
  {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    required = CollectRequiredFiles(*server->FHistory, FindHistoryEntry(*server->FHistory, CheckedHistoryID()));
  }
  FRequiredProblem = required.Problem;
  if (required.Found) AddFiles(required.Names, FHistoryFiles, GridViewRequiredFiles);
}

void TRestoreWizardForm::DeleteFile() {
  const int row = GridViewFiles->currentRow();
  if (row < 0 || FChecking) return;
  const int index = FBrowsedFiles.IndexOfID(Cell(GridViewFiles, row, QStringLiteral("ID"))->text().toStdString());
  if (index < 0) return;
  FBrowsedFiles.Delete(index);
  GridViewFiles->removeRow(row);
  if (GridViewFiles->rowCount() == 0)
    GridViewFiles->setCurrentCell(-1, -1);
  else if (row >= GridViewFiles->rowCount())
    GridViewFiles->selectRow(GridViewFiles->rowCount() - 1);
  UpdateButtons();
}

void TRestoreWizardForm::PurgeFiles() {
  if (FChecking) StopChecks();
  GridViewFiles->setRowCount(0);
  FBrowsedFiles.Clear();
  UpdateButtons();
}

// ---- checks of the backup files -------------------------------------------------------------

void TRestoreWizardForm::AddFiles(const std::vector<std::string>& Names, jobs::TRestoreFileList& List,
                                  QTableWidget* Grid) {
  std::vector<TCheckRequest> requests;
  for (const std::string& name : Names) {
    jobs::TRestoreFileInfo& file = *List.Add();
    file.FSourceFile = name;
    file.FStatus = kStatusCheckFailed;  // until the agent has answered
    ShowFileRow(file, Grid, -1);
    requests.push_back({file.FID, name, std::string()});
  }
  CheckBackupFiles(std::move(requests), List, Grid, msg::kCheckingFiles);
}

void TRestoreWizardForm::CheckBackupFiles(std::vector<TCheckRequest> Requests, jobs::TRestoreFileList& List,
                                          QTableWidget* Grid, const QString& Message) {
  jobs::TServerInfo* server = ActiveServer();
  if (Requests.empty() || !server) {
    UpdateButtons();
    return;
  }
  StopChecks();
  FChecking = true;
  for (const TCheckRequest& request : Requests) {
    FBeingChecked.insert(request.FileID);
    const int index = List.IndexOfID(request.FileID);
    if (index >= 0) ShowFileRow(*List.Items(index), Grid, RowOfFile(Grid, request.FileID));
  }
  const int run = ++FCheckRun;
  FStopChecks = std::make_shared<std::atomic<bool>>(false);
  FBusyPanel->FMessage = Message;
  FBusyPanel->setParent(Grid);
  FBusyPanel->SetActive(true);
  UpdateButtons();
  QPointer<TRestoreWizardForm> self(this);
  jobs::TRestoreFileList* list = &List;
  FCheckThread = std::thread([this, self, list, Grid, run, stop = FStopChecks, Requests = std::move(Requests),
                              connection = server->ConnectionProperties()] {
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<jobs::TSQLExecuteObject> sql;
    for (const TCheckRequest& request : Requests) {
      if (*stop) break;
      jobs::TRestoreFileInfo result;
      result.FID = request.FileID;
      try {
        if (!sql) sql = std::make_unique<jobs::TSQLExecuteObject>(connection);
        CheckBackupFile(sql->Query(), result, request.Password, request.FileName);
      } catch (const std::exception&) {
        result.FSourceFile = request.FileName;
        result.FPassword = request.Password;
        result.FStatus = kStatusCheckFailed;
      }
      QMetaObject::invokeMethod(
          self, [this, list, Grid, result] { CheckDone(list, Grid, result); }, Qt::QueuedConnection);
    }
    // A quick check still shows its panel for a moment, so that the user sees it ran.
    const auto shown = std::chrono::steady_clock::now() - started;
    if (!*stop && shown < std::chrono::seconds(1)) std::this_thread::sleep_for(std::chrono::seconds(1) - shown);
    QMetaObject::invokeMethod(self, [this, run] { ChecksEnded(run); }, Qt::QueuedConnection);
  });
}

void TRestoreWizardForm::CheckDone(jobs::TRestoreFileList* List, QTableWidget* Grid, const jobs::TRestoreFileInfo& Result) {
  const int index = List->IndexOfID(Result.FID);
  if (index < 0) return;  // deleted meanwhile
  jobs::TRestoreFileInfo& file = *List->Items(index);
  const bool selected = file.FSelected;
  file = Result;
  file.FSelected = selected;
  FBeingChecked.erase(file.FID);
  ShowFileRow(file, Grid, RowOfFile(Grid, file.FID));
}

void TRestoreWizardForm::ChecksEnded(int Run) {
  if (Run != FCheckRun) return;  // a run stopped before its end arrived
  if (FCheckThread.joinable()) FCheckThread.join();
  FChecking = false;
  FBusyPanel->SetActive(false);
  // What was never answered (the server went away) shows as not checked after all.
  const std::set<std::string> unanswered = std::exchange(FBeingChecked, {});
  for (QTableWidget* grid : {GridViewFiles, GridViewRequiredFiles}) {
    jobs::TRestoreFileList& list = grid == GridViewFiles ? FBrowsedFiles : FHistoryFiles;
    for (const std::string& id : unanswered)
      if (const int index = list.IndexOfID(id); index >= 0) ShowFileRow(*list.Items(index), grid, RowOfFile(grid, id));
  }
  int locked = 0;
  const jobs::TRestoreFileList& files = ActiveFiles();
  for (int i = 0; i < files.Count(); ++i) locked += NeedsPassword(files.Items(i)->FStatus) ? 1 : 0;
  FWrongPassword = Run == FPasswordRun && locked > 0 && locked >= FLockedBefore;
  UpdateButtons();
}

void TRestoreWizardForm::StopChecks() {
  if (!FCheckThread.joinable()) return;
  *FStopChecks = true;
  FCheckThread.join();
  ++FCheckRun;
  FChecking = false;
  FBeingChecked.clear();
  FBusyPanel->SetActive(false);
}

int TRestoreWizardForm::RowOfFile(QTableWidget* Grid, const std::string& ID) const {
  for (int row = 0; row < Grid->rowCount(); ++row)
    if (Cell(Grid, row, QStringLiteral("ID"))->text().toStdString() == ID) return row;
  return -1;
}

void TRestoreWizardForm::ShowFileRow(const jobs::TRestoreFileInfo& File, QTableWidget* Grid, int Row) {
  const QSignalBlocker block(Grid);
  const bool appended = Row == -1;
  if (appended) {
    Row = Grid->rowCount();
    Grid->insertRow(Row);
    Cell(Grid, Row, QStringLiteral("ID"))->setText(Q(File.FID));
  }
  if (Row < 0 || Row >= Grid->rowCount()) return;
  const auto set = [&](const char* Name, const QString& Text) { Cell(Grid, Row, QString::fromLatin1(Name))->setText(Text); };
  int status = 0, encrypted = -1;
  const bool checking = FBeingChecked.contains(File.FID);
  if (checking) {
    status = -1;
    for (const char* name : {"Date", "Type", "FirstLSN", "LastLSN", "CheckPointLSN", "DifferentialBaseLSN"})
      set(name, msg::kCheckingFact);
  } else if (File.FStatus != 0) {
    const bool locked = NeedsPassword(File.FStatus);
    encrypted = locked ? 2 : -1;
    status = locked ? -1 : 1;
    for (const char* name : {"Date", "Type", "FirstLSN", "LastLSN", "CheckPointLSN", "DifferentialBaseLSN"})
      set(name, msg::kUnknownFact);
  } else {
    encrypted = File.FEncryption < 0 ? -1 : 2;
    set("Date", DateText(File.FBackupDate));
    set("Type", TypeText(File.FBackupType));
    set("FirstLSN", Q(File.FFirstLSN));
    set("LastLSN", Q(File.FLastLSN));
    set("CheckPointLSN", Q(File.FCheckpointLSN));
    set("DifferentialBaseLSN", Q(File.FDatabaseBackupLSN));
  }
  QTableWidgetItem* statusCell = Cell(Grid, Row, QStringLiteral("Status"));
  statusCell->setData(Qt::UserRole, status);
  const int picture = checking ? kStatePictureInProgress : status == 0 ? kStatePictureSuccessful : kStatePictureFailed;
  statusCell->setIcon(status < 0 && !checking ? QIcon() : CommonResources().ImageListInProgress.Icon(picture));
  statusCell->setToolTip(checking ? msg::kCheckingFiles : QString());
  QTableWidgetItem* lockCell = Cell(Grid, Row, QStringLiteral("Encrypted"));
  lockCell->setData(Qt::UserRole, encrypted);
  lockCell->setIcon(encrypted == 2 ? Resources().cxImageListLock.Icon(0) : QIcon());
  set("ReturnCode", QString::number(File.FStatus));
  set("FileName", Q(File.FSourceFile));
  Cell(Grid, Row, QStringLiteral("FileName"))->setToolTip(Q(File.FSourceFile));

  // A failed row names what went wrong and offers to pick the file again.
  const int nameColumn = Column(Grid, QStringLiteral("FileName"));
  Grid->removeCellWidget(Row, nameColumn);
  if (status == 1) {
    auto* cell = new QWidget();
    auto* text = new QLabel(cell);
    text->setObjectName(QStringLiteral("LabelFailedFile"));
    text->setToolTip(Q(File.FSourceFile));
    const QString name = Q(File.FSourceFile).toHtmlEscaped();
    text->setText(File.FStatus == kStatusMissing
                      ? QStringLiteral("<span style=\"color:#ff0000\">%1</span>%2").arg(msg::kMissingPrefix.toHtmlEscaped(), name)
                      : name);
    auto* browse = new QToolButton(cell);
    browse->setObjectName(QStringLiteral("btnBrowseFile"));
    browse->setText(QStringLiteral("..."));
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(2, 0, 6, 0);
    row->addWidget(text, 1);
    row->addWidget(browse);
    Grid->setCellWidget(Row, nameColumn, cell);
    const std::string id = File.FID;
    connect(browse, &QToolButton::clicked, this, [this, Grid, id] { BrowseFailedRow(Grid, RowOfFile(Grid, id)); });
  }
  for (const char* name : {"Date", "Type", "FileName"}) Grid->resizeColumnToContents(Column(Grid, QString::fromLatin1(name)));
  // A long name gives up its middle (the tool tip has it whole) before the LSNs leave the view.
  const int widest = std::max(kMinFileNameWidth, Grid->viewport()->width() / 2);
  if (Grid->columnWidth(nameColumn) > widest) Grid->setColumnWidth(nameColumn, widest);
  const int checked = Column(Grid, QStringLiteral("Checked"));
  if (checked >= 0 && appended) {
    QTableWidgetItem* box = Cell(Grid, Row, QStringLiteral("Checked"));
    box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    box->setCheckState(File.FSelected ? Qt::Checked : Qt::Unchecked);
  }
}

bool TRestoreWizardForm::ValidateFiles(const jobs::TRestoreFileList& List, QWidget* Panel, QLabel* PasswordLink,
                                       QLabel* InfoLabel, QLabel* Icon) const {
  FValidation = console::ValidateFiles(List);
  Icon->setPixmap(ValidationPicture(FValidation.Picture));
  const bool wrongPassword = FWrongPassword && FValidation.PasswordLinkVisible;
  const QString unreadable = Q(UnreadableFileReasons(List));  // the agent's reasons, a file a line
  InfoLabel->setText(Q(FValidation.Text) + (wrongPassword ? QLatin1Char('\n') + msg::kWrongPassword : QString()) +
                     (unreadable.isEmpty() ? QString() : QLatin1Char('\n') + unreadable));
  Panel->setVisible(FValidation.PanelVisible);
  PasswordLink->setVisible(FValidation.PasswordLinkVisible);
  return FValidation.Valid;
}

void TRestoreWizardForm::EnterPassword() {
  TInputPasswordForm form(this);
  if (form.exec() != QDialog::Accepted) return;
  const std::string password = form.PasswordEdit->text().toStdString();
  // Only the files still locked take the new password: one already opened keeps its own.
  std::vector<TCheckRequest> requests;
  jobs::TRestoreFileList& files = ActiveFiles();
  for (int i = 0; i < files.Count(); ++i)
    if (NeedsPassword(files.Items(i)->FStatus))
      requests.push_back({files.Items(i)->FID, files.Items(i)->FSourceFile, password});
  FLockedBefore = static_cast<int>(requests.size());
  CheckBackupFiles(std::move(requests), files, ActiveGrid(), msg::kCheckingPassword);
  FPasswordRun = FCheckRun;
}

void TRestoreWizardForm::BrowseFailedRow(QTableWidget* Grid, int Row) {
  jobs::TServerInfo* server = ActiveServer();
  if (!server || Row < 0 || FChecking) return;
  const std::string id = Cell(Grid, Row, QStringLiteral("ID"))->text().toStdString();
  jobs::TRestoreFileList& files = Grid == GridViewFiles ? FBrowsedFiles : FHistoryFiles;
  const int index = files.IndexOfID(id);
  if (index < 0) return;
  const std::vector<std::string> paths =
      FPickServerFiles(this, *server, files.Items(index)->FSourceFile, fkBackupFiles, false);
  if (paths.empty()) return;
  CheckBackupFiles({{id, paths.front(), std::string()}}, files, Grid, msg::kCheckingFiles);
}

// ---- destination and tail log ---------------------------------------------------------------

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

void TRestoreWizardForm::EnterBackupLog() {
  const std::string name = DestinationName();
  if (name == FLastTailLogDatabase) return;
  FLastTailLogDatabase = name;
  LabelInforamtion->setText(Q(name) + QStringLiteral(" ") + msg::kTailNotBackedUpYet);
  for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonBackupLog, btnBackupNow, RadioButtonDiscardLog,
                                                    LabelHowToProceed, LabelInforamtion})
    w->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{LabelNext, ImageBackupSuccessful, ImageBackupError, LabelBackupLogResult})
    w->hide();
  btnBackupNow->setEnabled(RadioButtonBackupLog->isChecked());
  UpdateButtons();
}

void TRestoreWizardForm::BackupNow() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    FKnownBackups = server->FHistory ? BackupSetIDs(*server->FHistory, DestinationName()) : std::vector<std::string>();
  }
  FTailLog = {};
  if (FTailLogBackup(this, *server, DestinationName(), *this)) setEnabled(false);
}

void TRestoreWizardForm::PostMessage(unsigned Message, std::intptr_t, std::intptr_t LParam) {
  if (Message != jobs::WM_TASKCLOSED) return;
  QMetaObject::invokeMethod(this, [this, LParam] { TailLogClosed(LParam); }, Qt::QueuedConnection);
}

void TRestoreWizardForm::TailLogClosed(std::intptr_t LParam) {
  if (LParam != 0) {
    ImageBackupError->show();
    LabelBackupLogResult->setText(msg::kTailNotBackedUp);
  } else {
    ImageBackupSuccessful->show();
    for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonBackupLog, btnBackupNow, RadioButtonDiscardLog,
                                                      LabelHowToProceed, LabelInforamtion})
      w->setEnabled(false);
    LabelNext->show();
    LabelBackupLogResult->setText(msg::kTailBackedUp);
  }
  LabelBackupLogResult->show();
  setEnabled(true);
  if (LParam == 0) AddTailLogFile();
  UpdateButtons();
}

// The tail just backed up is kept. It joins the set, to restore last, only when the set
// ends at the latest point (the backup right before the tail); a set that ends earlier
// restores to its own point, as the tail would replay what the restore is to undo.
void TRestoreWizardForm::AddTailLogFile() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server || !server->FHistory) return;
  jobs::TRestoreFileList& files = ActiveFiles();
  const jobs::TRestoreFileInfo* newest = nullptr;
  for (int i = 0; i < files.Count(); ++i) {
    const jobs::TRestoreFileInfo* file = files.Items(i);
    if (file->FSelected && (!newest || newest->IsBefore(*file))) newest = file;
  }
  bool continues = false;
  {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    const int tail = FindNewLogBackup(*server->FHistory, DestinationName(), FKnownBackups);
    if (tail < 0) return;
    FTailLog = {DestinationName(), server->FHistory->Items(tail)->FBackup.FileName};
    continues = newest && TailContinuesRestore(*server->FHistory, tail, newest->FSourceFile);
  }
  if (continues) AddFiles({FTailLog.File}, files, ActiveGrid());
}

// ---- options, summary and finish --------------------------------------------------------------

void TRestoreWizardForm::PrepareOptionPage() {
  jobs::TServerInfo* server = ActiveServer();
  jobs::TRestoreFileList& files = ActiveFiles();
  const TFileTree tree = TreeFromView();
  CollectMoveTargets(tree, tree.Root, files);
  if (server)
    EditUndoFile->setText(Q(jobs::AddTrailingBackslash(server->FOptions.BackupFolder) + "Undo_" + DestinationName() + ".dat"));
  files.Sort();
  {
    const QSignalBlocker block(ComboBoxTransactionLog);
    ComboBoxTransactionLog->clear();
    for (int i = 0; i < files.Count(); ++i) {
      const jobs::TRestoreFileInfo& file = *files.Items(i);
      if (file.FSelected && file.FBackupType == jobs::btLog)
        ComboBoxTransactionLog->addItem(DateText(file.FBackupDate), Q(file.FID));
    }
    ComboBoxTransactionLog->setCurrentIndex(ComboBoxTransactionLog->count() > 0 ? 0 : -1);
  }
  CheckBoxToPoint->setEnabled(ComboBoxTransactionLog->count() > 0);
  if (!CheckBoxToPoint->isEnabled()) CheckBoxToPoint->setChecked(false);
  ShowLatestPoint(files);
  PointInTimeChanged();
  TransactionLogChanged();
}

// The point fields show where the chosen files end. (The page is reached only with checked
// files, which have their dates; a field's own "no value" text would keep Tab inside it.)
void TRestoreWizardForm::ShowLatestPoint(const jobs::TRestoreFileList& Files) {
  double latest = 0;
  for (int i = 0; i < Files.Count(); ++i)
    if (Files.Items(i)->FSelected && Files.Items(i)->FStatus == 0) latest = std::max(latest, Files.Items(i)->FBackupDate);
  if (latest <= 0) return;
  const QSignalBlocker date(DateTimePickerDatePoint), time(DateTimePickerTimePoint);
  const QDateTime point = DayToDateTime(latest);
  DateTimePickerDatePoint->setDate(point.date());
  DateTimePickerTimePoint->setTime(point.time());
}

void TRestoreWizardForm::EnterOptionPage() {
  RadioButtonReadOnly->setEnabled(!FValidation.MultiDatabase);
  if (!RadioButtonReadOnly->isEnabled() && RadioButtonReadOnly->isChecked()) RadioButtonOperational->setChecked(true);
  RecoveryChanged();
}

void TRestoreWizardForm::RecoveryChanged() {
  const bool standby = RadioButtonReadOnly->isChecked() && RadioButtonReadOnly->isEnabled();
  LabelUndoFIle->setEnabled(standby);
  EditUndoFile->setEnabled(standby);
  btnUndoFIle->setEnabled(standby);
  UpdateButtons();
}

void TRestoreWizardForm::PointInTimeChanged() {
  const bool on = CheckBoxToPoint->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{LabelLog, ComboBoxTransactionLog, DateTimePickerDatePoint,
                                                    DateTimePickerTimePoint, TrackBarTime})
    w->setEnabled(on);
  UpdateLogRange();
}

void TRestoreWizardForm::UpdateLogRange() {
  if (ComboBoxTransactionLog->currentIndex() < 0) return;
  const jobs::TRestoreFileList& files = ActiveFiles();
  const int index = files.IndexOfID(ComboBoxTransactionLog->currentData().toString().toStdString());
  if (index < 0) return;
  FLogDate = files.Items(index)->FBackupDate;
  FRangeStart = LogRangeStart(files, index);
  if (FRangeStart <= 0) TrackBarTime->setEnabled(false);
}

void TRestoreWizardForm::TransactionLogChanged() {
  UpdateLogRange();
  const QSignalBlocker block(TrackBarTime);
  TrackBarTime->setValue(TrackBarTime->maximum());
  TrackBarTimeChange();
}

void TRestoreWizardForm::TrackBarTimeChange() {
  if (FRangeStart <= 0) return;
  const QDateTime t = DayToDateTime(SliderTime(FRangeStart, FLogDate, TrackBarTime->value()));
  const QSignalBlocker date(DateTimePickerDatePoint), time(DateTimePickerTimePoint);  // not typed
  if (t.date() != DateTimePickerDatePoint->date()) DateTimePickerDatePoint->setDate(t.date());
  DateTimePickerTimePoint->setTime(t.time());
}

void TRestoreWizardForm::PointTyped() {
  if (FRangeStart <= 0) return;
  const double typed = DateTimeToDay(DateTimePickerDatePoint->date(), DateTimePickerTimePoint->time());
  const QSignalBlocker block(TrackBarTime);  // the typed time stays as typed
  TrackBarTime->setValue(SliderPosition(FRangeStart, FLogDate, typed));
}

void TRestoreWizardForm::FillClient(jobs::TBackupInfo& Client) {
  jobs::TServerInfo* server = ActiveServer();
  TRestoreChoices choices;
  choices.DestinationName = DestinationName();
  choices.NewDatabase = RadioButtonNewBackup->isChecked();
  choices.Recovery = RadioButtonOperational->isChecked()     ? jobs::rmRecovery
                     : RadioButtonNoOperational->isChecked() ? jobs::rmNoRecovery
                                                             : jobs::rmStandby;
  choices.UndoFile = EditUndoFile->text().toStdString();
  choices.PointInTime = CheckBoxToPoint->isChecked() && CheckBoxToPoint->isEnabled();
  choices.StopAt = DateTimeToDay(DateTimePickerDatePoint->date(), DateTimePickerTimePoint->time());
  choices.StopLogID = ComboBoxTransactionLog->currentData().toString().toStdString();
  choices.SendMail = CheckBoxSendMail->isChecked() && CheckBoxSendMail->isEnabled();
  choices.SendTo = EditMailTo->text().toStdString();
  choices.CloseConnections = CheckBoxCloseConnections->isChecked();
  if (server) choices.AgentPublicKey = server->FOptions.FAgentPublicKey;
  FillRestoreJob(choices, ActiveFiles(), Client);
}

void TRestoreWizardForm::BuildSummary(QTextEdit* Summary) {
  jobs::TServerInfo* server = ActiveServer();
  jobs::TBackupInfo job;
  FillClient(job);
  // One tab stop for the values lines them (and the further file names) up in one column.
  static const QRegularExpression tabRun(QStringLiteral("\t+"));
  SetSummaryColumns(Summary);
  const auto line = [Summary](QString Text) { AddSummaryLine(Summary, Text.replace(tabRun, QStringLiteral("\t")), false); };
  const auto heading = [Summary](const QString& Text) { AddSummaryLine(Summary, Text, true); };
  const QString nextLine = QStringLiteral("\r\n\t\t\t\t\t");
  heading(QStringLiteral("Destination Database"));
  line(QStringLiteral("SQL Server\t\t\t") + (server ? Q(server->GetDisplayName()) : QString()));
  QStringList databases, targets, names, types;
  for (int i = 0; i < job.FRestoreFiles.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *job.FRestoreFiles.Items(i);
    if (!databases.contains(Q(file.FRestoreToDatabase))) databases << Q(file.FRestoreToDatabase);
    if (i == 0 || FValidation.MultiDatabase)
      for (const auto& group : file.FMoveTargets)
        for (const auto& target : group->Files) targets << Q(target->PhysicalName);
    names << Q(file.FSourceFile);
    if (!types.contains(TypeText(file.FBackupType))) types << TypeText(file.FBackupType);
  }
  line(QStringLiteral("Database\t\t\t") + databases.join(QStringLiteral(", ")));
  line(QStringLiteral("Force restore\t\t\t") + Q(YesNoText(RadioButtonExistDatabase->isChecked())));
  if (RadioButtonExistDatabase->isChecked())
    line(QStringLiteral("Close other connections\t\t") + Q(YesNoText(job.CloseConnections)));
  line(QStringLiteral("Database files\t\t\t") + targets.join(nextLine));
  line(QString());
  heading(QStringLiteral("Backups to restore"));
  line(QStringLiteral("Server hosting files\t\t") +
       (job.FRestoreFiles.Count() > 0 ? Q(job.FRestoreFiles.Items(0)->FServerName) : QString()));
  line(QStringLiteral("File names\t\t\t") + names.join(nextLine));
  line(QStringLiteral("Restore type(s)\t\t\t") + types.join(QStringLiteral(", ")));
  if (!FTailLog.File.empty() && FTailLog.Database == DestinationName() && RadioButtonExistDatabase->isChecked())
    line((names.contains(Q(FTailLog.File)) ? msg::kSummaryTailRestored : msg::kSummaryTailKept).arg(Q(FTailLog.File)));
  line(QString());
  heading(QStringLiteral("Settings"));
  const QRadioButton* recovery = RadioButtonOperational->isChecked()     ? RadioButtonOperational
                                 : RadioButtonNoOperational->isChecked() ? RadioButtonNoOperational
                                                                         : RadioButtonReadOnly;
  line(QStringLiteral("Recovery completion state\t") + recovery->text());
  if (recovery == RadioButtonReadOnly) line(QStringLiteral("Undo file\t\t\t") + EditUndoFile->text());
  if (CheckBoxToPoint->isChecked() && CheckBoxToPoint->isEnabled())
    line(QStringLiteral("Point in time\t\t\t") +
         DateTimeText(QDateTime(DateTimePickerDatePoint->date(), DateTimePickerTimePoint->time())));
  line(QString());
  heading(QStringLiteral("On completion"));
  if (CheckBoxSendMail->isChecked() && CheckBoxSendMail->isEnabled()) {
    line(QStringLiteral("Send Email notification\t\tYes"));
    line(QStringLiteral("Send to\t\t\t") + EditMailTo->text());
  } else {
    line(QStringLiteral("Send Email notification\t\tNo"));
  }
}

void TRestoreWizardForm::Finish() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  try {
    FillClient(*client);
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
    return;
  }
  server->FOperations->Add(std::move(client))->Execute();
  accept();
}

void TRestoreWizardForm::ScriptToClipboard() {
  try {
    jobs::TBackupClient client;
    FillClient(client);
    QGuiApplication::clipboard()->setText(Q(RestoreScript(client)));
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
  }
}

}  // namespace console::gui
