/*
 * Builds the convert wizard's source and option pages and keeps the grid of backup files in step
 * with FFiles, which each row finds again through the file identifier stored in its status cell.
 * The Add, Delete and Purge buttons, the Delete key, the password link and each row's browse
 * button either edit FFiles directly or go through CheckBackupFiles, which checks headers under a
 * busy panel and redraws rows with ShowFileRow. Each of these paths ends in Refresh, which
 * recomputes the information panel, the folder message and the wizard buttons from
 * ValidateConvertFiles and OutputFolderProblem. File, folder and password prompts go through a
 * static TConvertWizardDialogs that SetDialogs can replace. After an accepted exec, FillTask
 * copies the files and options into a conversion task.
 */
#include "console/gui/wizards/ConvertWizardForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <utility>
#include <QVBoxLayout>

#include "codec/AKBFile.h"
#include "console/core/ConvertFileCheck.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/dialogs/SmallForms.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/model/BaseInfo.h"
#include "jobs/tasks/ConvertToMTFInfo.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// Columns of GridViewFiles; the file's identifier travels in the first cell's user data.
enum TFileColumn : int {
  // The values are used as column indexes, so their order must match the header order of
  // msg::kConvertColumns; a new column goes in here at the same position as its header.
  colStatus,
  colEncrypted,
  colServer,
  colDatabase,
  colDate,
  colType,
  colFileName,
  colSize,
  colFirstLSN,
  colLastLSN,
  colCheckPointLSN,
  colDifferentialBaseLSN,
};
constexpr int kBusyAtLeastMs = 1000;  // a quick check still shows the busy panel
// Row sentinels for CheckBackupFiles and ShowFileRow. Both are negative, so they never match a
// real top-level index, and FileOfRow returns nullptr for them.
constexpr int kRowPassword = -2;
constexpr int kRowNew = -1;

// QString::fromStdString and toStdString convert through UTF-8 in both directions.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

// A function-local static, so a replacement set by SetDialogs lasts for every later wizard. Its
// empty members fall through to the Qt dialogs in the helpers below.
TConvertWizardDialogs& Dialogs() {
  static TConvertWizardDialogs dialogs;
  return dialogs;
}

// An empty list means canceled. With Multiple false, the single path is wrapped in a list, so
// callers always receive a list.
QStringList ChooseFiles(QWidget* Parent, const QString& Start, bool Multiple) {
  if (Dialogs().ChooseFiles) return Dialogs().ChooseFiles(Parent, Start, Multiple);
  if (Multiple) return QFileDialog::getOpenFileNames(Parent, msg::kConvertCaption, Start, msg::kConvertFileFilter);
  const QString file = QFileDialog::getOpenFileName(Parent, msg::kConvertCaption, Start, msg::kConvertFileFilter);
  return file.isEmpty() ? QStringList() : QStringList{file};
}

QString ChooseFolder(QWidget* Parent, const QString& Title) {
  if (Dialogs().ChooseFolder) return Dialogs().ChooseFolder(Parent, Title);
  return QFileDialog::getExistingDirectory(Parent, Title);
}

// Returns nullopt only on cancel. An accepted form with an empty field gives an empty string,
// which is still tried on the locked files.
std::optional<QString> AskPassword(QWidget* Parent) {
  if (Dialogs().AskPassword) return Dialogs().AskPassword(Parent);
  TInputPasswordForm form(Parent);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.PasswordEdit->text();
}

// None, and any value the switch does not handle, gives a blank 24x24 pixmap in the panel's color
// (#FFFFE1), so the icon slot keeps its size.
QPixmap InfoPicture(TFilesPicture Picture) {
  switch (Picture) {
    case TFilesPicture::Lock: return Resources().cxImageListLock.Image(0);
    case TFilesPicture::Error: return CommonResources().cxImageListInfo24.Image(1);
    case TFilesPicture::Warning: return CommonResources().cxImageListInfo24.Image(2);
    case TFilesPicture::None: break;
  }
  QPixmap blank(24, 24);
  blank.fill(QColor(0xFF, 0xFF, 0xE1));  // the tooltip background
  return blank;
}

// The user's documents folder, or the home folder where there is none: a folder that exists.
QString DefaultOutputFolder() {
  // When writableLocation returns an empty string, isDir is false, so the home path is used.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QLabel* NewLabel(const char* Name, const QString& Text, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(QString::fromLatin1(Name));
  return label;
}

QPushButton* NewButton(const char* Name, const QString& Text, QWidget* Parent) {
  auto* button = new QPushButton(Text, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  // With auto-default off, a focused button does not become the dialog's default and take the
  // Enter key.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// CanLeavePage counts pages in the order they are added here: 0 source, 1 options.
// EditOutputFolder exists only once MakeOptionPage has run, so the default folder is set
// afterwards. Refresh runs last because it touches widgets on both pages.
TConvertWizardForm::TConvertWizardForm(QWidget* Parent) : TWizardForm(msg::kTopicConvert, Parent) {
  setObjectName(QStringLiteral("ConvertWizardForm"));
  setWindowTitle(msg::kConvertCaption);
  AddPage(MakeSourcePage(), msg::kConvertTitleSource);
  AddPage(MakeOptionPage(), msg::kConvertTitleOption);
  AddSummaryPage(msg::kConvertTitleSummary);
  FBusyPanel = new TExecutingPanel(this);
  EditOutputFolder->setText(DefaultOutputFolder());
  resize(760, 480);
  Refresh();
}

TConvertWizardForm::~TConvertWizardForm() = default;

// The whole struct is replaced at once. Passing a default-constructed struct restores all the
// standard dialogs.
void TConvertWizardForm::SetDialogs(TConvertWizardDialogs Replacement) { Dialogs() = std::move(Replacement); }

QWidget* TConvertWizardForm::MakeSourcePage() {
  auto* page = new QWidget();
  auto* caption = NewLabel("LabelSourceFiles", msg::kConvertSourceFiles, page);
  caption->setStyleSheet(QStringLiteral("font-weight: bold"));

  PanelFilesInfo = new QFrame(page);
  PanelFilesInfo->setObjectName(QStringLiteral("PanelFilesInfo"));
  PanelFilesInfo->setFrameShape(QFrame::StyledPanel);
  PanelFilesInfo->setStyleSheet(QStringLiteral("QFrame#PanelFilesInfo { background: #FFFFE1; }"));
  IconFiles = NewLabel("IconFiles", QString(), PanelFilesInfo);
  IconFiles->setFixedSize(24, 24);
  LabelFilesInfo = NewLabel("LabelFilesInfo", QString(), PanelFilesInfo);
  LabelFilesInfo->setWordWrap(true);
  LabelEnterPasswordFromFiles =
      NewLabel("LabelEnterPasswordFromFiles", QStringLiteral("<a href=\"#\">%1</a>").arg(msg::kConvertEnterPassword),
               PanelFilesInfo);
  auto* info = new QHBoxLayout(PanelFilesInfo);
  info->addWidget(IconFiles);
  info->addWidget(LabelFilesInfo, 1);
  info->addWidget(LabelEnterPasswordFromFiles);
  // Hidden at first; ShowFilesInfo decides its visibility from then on.
  PanelFilesInfo->hide();
  connect(LabelEnterPasswordFromFiles, &QLabel::linkActivated, this, [this] { LabelEnterPasswordFromFilesClick(); });

  GridViewFiles = new QTreeWidget(page);
  GridViewFiles->setObjectName(QStringLiteral("GridViewFiles"));
  GridViewFiles->setRootIsDecorated(false);
  GridViewFiles->setHeaderLabels(msg::kConvertColumns);
  // The hidden LastLSN column is still filled by ShowFileRow.
  GridViewFiles->setColumnHidden(colLastLSN, true);
  // Only the first seven columns get fixed widths; ShowFileRow later resizes the fact columns to
  // fit their contents.
  GridViewFiles->header()->setStretchLastSection(false);
  for (const auto& [column, width] : {std::pair{colStatus, 32}, {colEncrypted, 24}, {colServer, 80}, {colDatabase, 80},
                                      {colDate, 110}, {colType, 70}, {colFileName, 240}})
    GridViewFiles->setColumnWidth(column, width);
  // Lets eventFilter turn the Delete key on the grid into btnDeleteClick.
  GridViewFiles->installEventFilter(this);

  btnAdd = NewButton("btnAdd", msg::kConvertAdd, page);
  btnDelete = NewButton("btnDelete", msg::kConvertDelete, page);
  btnPurge = NewButton("btnPurge", msg::kConvertPurge, page);
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(btnPurge, &QPushButton::clicked, this, [this] { btnPurgeClick(); });

  auto* buttons = new QVBoxLayout();
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnDelete);
  buttons->addWidget(btnPurge);
  buttons->addStretch(1);
  auto* grid = new QHBoxLayout();
  grid->addWidget(GridViewFiles, 1);
  grid->addLayout(buttons);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(caption);
  layout->addWidget(PanelFilesInfo);
  layout->addLayout(grid, 1);
  return page;
}

QWidget* TConvertWizardForm::MakeOptionPage() {
  auto* page = new QWidget();
  auto* caption = NewLabel("LabelOutputSettings", msg::kConvertOutputSettings, page);
  caption->setStyleSheet(QStringLiteral("font-weight: bold"));
  auto* folderLabel = NewLabel("OutputFolderFile", msg::kConvertOutputFolder, page);
  EditOutputFolder = new QLineEdit(page);
  EditOutputFolder->setObjectName(QStringLiteral("EditOutputFolder"));
  folderLabel->setBuddy(EditOutputFolder);
  btnOutputFolder = NewButton("btnOutputFolder", msg::kBrowseFile, page);
  btnOutputFolder->setFixedWidth(32);
  CheckBoxOverwrite = new QCheckBox(msg::kConvertOverwrite, page);
  CheckBoxOverwrite->setObjectName(QStringLiteral("CheckBoxOverwrite"));
  CheckBoxContinue = new QCheckBox(msg::kConvertContinue, page);
  CheckBoxContinue->setObjectName(QStringLiteral("CheckBoxContinue"));
  ImageInvalidFilename = NewLabel("ImageInvalidFilename", QString(), page);
  ImageInvalidFilename->setPixmap(CommonResources().cxImageListInfo16.Image(1));
  LabelInvalidFilename = NewLabel("LabelInvalidFilename", QString(), page);
  ImageInvalidFilename->hide();
  LabelInvalidFilename->hide();
  // Fires on every keystroke and on setText, so the folder message and Next follow the text as it
  // is typed.
  connect(EditOutputFolder, &QLineEdit::textChanged, this, [this] { Refresh(); });
  connect(btnOutputFolder, &QPushButton::clicked, this, [this] { btnOutputFolderClick(); });

  auto* folder = new QHBoxLayout();
  folder->addWidget(folderLabel);
  folder->addWidget(EditOutputFolder, 1);
  folder->addWidget(btnOutputFolder);
  auto* problem = new QHBoxLayout();
  problem->addWidget(ImageInvalidFilename);
  problem->addWidget(LabelInvalidFilename, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(caption);
  layout->addLayout(folder);
  layout->addLayout(problem);
  layout->addWidget(CheckBoxOverwrite);
  layout->addWidget(CheckBoxContinue);
  layout->addStretch(1);
  return page;
}

// Uses the same functions that drive ShowFilesInfo and ShowFolderProblem, so Next is blocked
// exactly when a problem is shown. The summary page, and any other index, always passes.
bool TConvertWizardForm::CanLeavePage(int Index) const {
  if (Index == 0) return ValidateConvertFiles(FFiles).Valid;
  if (Index == 1) return OutputFolderProblem(S(EditOutputFolder->text())).empty();
  return true;
}

void TConvertWizardForm::Refresh() {
  ShowFilesInfo();
  ShowFolderProblem();
  UpdateButtons();
}

void TConvertWizardForm::ShowFilesInfo() {
  const TConvertFilesState state = ValidateConvertFiles(FFiles);
  IconFiles->setPixmap(InfoPicture(state.Picture));
  // The wrong-password note shows only while the link does, that is while a file is still locked.
  // Once every file is open the note goes away, even though FWrongPassword may still be true.
  const bool wrongPassword = FWrongPassword && state.PasswordLinkVisible;
  LabelFilesInfo->setText(Q(state.Text) + (wrongPassword ? QLatin1Char('\n') + msg::kWrongPassword : QString()));
  PanelFilesInfo->setVisible(state.PanelVisible);
  LabelEnterPasswordFromFiles->setVisible(state.PasswordLinkVisible);
}

void TConvertWizardForm::ShowFolderProblem() {
  const std::string problem = OutputFolderProblem(S(EditOutputFolder->text()));
  LabelInvalidFilename->setText(Q(problem));
  ImageInvalidFilename->setVisible(!problem.empty());
  LabelInvalidFilename->setVisible(!problem.empty());
}

void TConvertWizardForm::btnAddClick() {
  const QStringList names = ChooseFiles(this, QString(), true);
  if (names.isEmpty()) return;
  // Files added here are checked with an empty password. Locked ones wait for the password link.
  CheckBackupFiles(names, QString(), kRowNew);
  Refresh();
}

void TConvertWizardForm::btnDeleteClick() {
  // Gives -1 when no row is current; FileOfRow then returns nullptr and nothing is removed.
  const int row = GridViewFiles->indexOfTopLevelItem(GridViewFiles->currentItem());
  jobs::TRestoreFileInfo* file = FileOfRow(row);
  if (!file) return;
  // The file is removed by its identifier while the row still exists, because FileOfRow needs the
  // row to find the file.
  FFiles.Delete(FFiles.IndexOfID(file->FID));
  delete GridViewFiles->takeTopLevelItem(row);
  // Example: with three rows, deleting row 2 leaves a count of 2, so row 2 is at or past the count
  // and the selection moves to row 1, the new last row. Other deletions keep Qt's own choice of
  // current item.
  if (const int count = GridViewFiles->topLevelItemCount(); count > 0 && row >= count)
    GridViewFiles->setCurrentItem(GridViewFiles->topLevelItem(count - 1));
  Refresh();
}

void TConvertWizardForm::btnPurgeClick() {
  // The grid and the list are cleared together, so no row is left whose identifier is missing from
  // FFiles.
  GridViewFiles->clear();
  FFiles.Clear();
  Refresh();
}

// The row is looked up by identifier, not by a stored index, because deleting an earlier row
// shifts the indexes. The dialog opens at the file's current path, and the new path is checked
// with an empty password.
void TConvertWizardForm::BrowseRow(const QString& ID) {
  for (int row = 0; row < GridViewFiles->topLevelItemCount(); ++row) {
    if (GridViewFiles->topLevelItem(row)->data(colStatus, Qt::UserRole).toString() != ID) continue;
    GridViewFiles->setCurrentItem(GridViewFiles->topLevelItem(row));
    const QStringList names = ChooseFiles(this, Q(FileOfRow(row)->FSourceFile), false);
    if (names.isEmpty()) return;
    CheckBackupFiles(names, QString(), row);
    Refresh();
    return;
  }
}

void TConvertWizardForm::LabelEnterPasswordFromFilesClick() {
  const std::optional<QString> password = AskPassword(this);
  if (!password) return;
  // Names is empty: this call only retries the files that are still locked.
  CheckBackupFiles({}, *password, kRowPassword);
  Refresh();
}

void TConvertWizardForm::btnOutputFolderClick() {
  const QString folder = ChooseFolder(this, msg::kConvertSelectFolder);
  if (!folder.isEmpty()) EditOutputFolder->setText(folder);
}

void TConvertWizardForm::CheckBackupFiles(const QStringList& Names, const QString& Password, int Row) {
  QElapsedTimer started;
  started.start();
  FBusyPanel->FMessage = Row == kRowPassword ? msg::kCheckingPassword : msg::kCheckingFiles;
  // Parented to the grid, so the busy panel covers the file list while the check runs.
  FBusyPanel->setParent(GridViewFiles);
  FBusyPanel->SetActive(true);
  FWrongPassword = false;
  if (Row == kRowNew) {
    for (const QString& name : Names) {
      // Each chosen name gets a new entry in FFiles and a new grid row that carries its
      // identifier.
      jobs::TRestoreFileInfo& file = *FFiles.Add();
      CheckConvertFile(file, S(name), S(Password));
      ShowFileRow(file, kRowNew);
    }
  } else if (Row == kRowPassword) {
    // Only rows still locked take the password: files opened with another one keep theirs.
    bool opened = false;
    for (int row = 0; row < GridViewFiles->topLevelItemCount(); ++row) {
      jobs::TRestoreFileInfo* file = FileOfRow(row);
      if (!file || !IsLocked(*file)) continue;
      CheckConvertFile(*file, file->FSourceFile, S(Password));
      ShowFileRow(*file, row);
      opened = opened || !IsLocked(*file);
    }
    // Set only when no locked row became readable. Example: two locked files and a password that
    // opens one gives opened true, so no note; the other file stays locked and the link stays.
    FWrongPassword = !opened;
  } else if (jobs::TRestoreFileInfo* file = FileOfRow(Row)) {
    for (const QString& name : Names) CheckConvertFile(*file, S(name), S(Password));
    ShowFileRow(*file, Row);
  }
  // Makes the panel stay up at least kBusyAtLeastMs. Excluding user input keeps the panel painted
  // while clicks and keys wait. Example: a check that took 300 ms waits about 700 ms more, in
  // steps of at least 20 ms.
  while (started.elapsed() < kBusyAtLeastMs) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    QThread::msleep(20);
  }
  FBusyPanel->SetActive(false);
}

void TConvertWizardForm::ShowFileRow(const jobs::TRestoreFileInfo& File, int Row) {
  QTreeWidgetItem* item = nullptr;
  if (Row == kRowNew) {
    item = new QTreeWidgetItem(GridViewFiles);
    // The identifier stored here is what FileOfRow and BrowseRow read back.
    item->setData(colStatus, Qt::UserRole, Q(File.FID));
  } else {
    item = GridViewFiles->topLevelItem(Row);
  }
  if (!item) return;
  // A nonzero status that is not the locked state counts as a failure. Locked rows get no status
  // icon but do get the lock icon.
  const bool failed = File.FStatus != 0 && !IsLocked(File);
  item->setIcon(colStatus, failed          ? CommonResources().ImageListInProgress.Icon(kStatePictureFailed)
                           : File.FStatus == 0 ? CommonResources().ImageListInProgress.Icon(kStatePictureSuccessful)
                                               : QIcon());
  const bool encrypted = IsLocked(File) || (File.FStatus == 0 && File.FEncryption >= 0);
  item->setIcon(colEncrypted, encrypted ? Resources().cxImageListLock.Icon(0) : QIcon());
  std::string type;
  if (File.FStatus == 0) jobs::BackupTypeToText(File.FBackupType, jobs::tsTitle, type);
  // Header facts are shown only for a file that opened (status 0); locked and failed rows show the
  // unknown text instead of old values.
  const auto fact = [&](int Column, const std::string& Value) {
    item->setText(Column, File.FStatus == 0 ? Q(Value) : msg::kFileFactUnknown);
  };
  fact(colServer, File.FServerName);
  fact(colDatabase, File.FDatabaseName);
  fact(colDate, FormatDayNumber(File.FBackupDate).toStdString());
  fact(colType, type);
  fact(colFirstLSN, File.FFirstLSN);
  fact(colLastLSN, File.FLastLSN);
  fact(colCheckPointLSN, File.FCheckpointLSN);
  fact(colDifferentialBaseLSN, File.FDatabaseBackupLSN);
  // The size is read from disk on each redraw; bytes are divided by 1024 for FormatSizeKB, for
  // example 2,097,152 bytes gives 2048.0.
  item->setText(colSize, Q(jobs::FormatSizeKB(static_cast<double>(jobs::GetFileSize64(File.FSourceFile)) / 1024.0)));
  item->setText(colFileName, Q(File.FSourceFile));
  // The facts show whole; the file name keeps what is left.
  for (const int column : {colServer, colDatabase, colDate, colType, colSize}) GridViewFiles->resizeColumnToContents(column);
  // Removes any earlier browse widget, so a row fixed by browsing goes back to plain text; this
  // has to happen before the early return.
  GridViewFiles->removeItemWidget(item, colFileName);
  if (!failed) return;
  // An unreadable file gets a browse button to pick it again; a missing one says so in red.
  auto* cell = new QWidget();
  auto* name = new QLabel(cell);
  name->setTextFormat(Qt::RichText);
  const QString missing = File.FStatus == codec::spFileNotFound
                              ? QStringLiteral("<span style=\"color:#FF0000\">%1</span>").arg(msg::kFileMissing)
                              : QString();
  // The name is HTML-escaped because the label renders rich text, and a path may contain < or &.
  name->setText(missing + Q(File.FSourceFile).toHtmlEscaped());
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long name never pushes the button out
  name->setToolTip(Q(File.FSourceFile));
  auto* browse = new QToolButton(cell);
  browse->setObjectName(QStringLiteral("btnBrowseFile"));
  browse->setText(msg::kBrowseFile);
  auto* layout = new QHBoxLayout(cell);
  layout->setContentsMargins(2, 0, 6, 0);
  layout->addWidget(name, 1);
  layout->addWidget(browse);
  // The identifier is captured instead of the row, so the button still finds its file after
  // earlier rows are deleted.
  const QString id = Q(File.FID);
  connect(browse, &QToolButton::clicked, this, [this, id] { BrowseRow(id); });
  item->setText(colFileName, QString());  // the cell widget shows the name
  GridViewFiles->setItemWidget(item, colFileName, cell);
}

// Negative rows, rows past the end and rows whose identifier is no longer in FFiles all give
// nullptr.
jobs::TRestoreFileInfo* TConvertWizardForm::FileOfRow(int Row) const {
  const QTreeWidgetItem* item = Row >= 0 ? GridViewFiles->topLevelItem(Row) : nullptr;
  if (!item) return nullptr;
  const int index = FFiles.IndexOfID(S(item->data(colStatus, Qt::UserRole).toString()));
  return index < 0 ? nullptr : FFiles.Items(index);
}

// Only the Delete key on the grid is consumed; every other event goes to the base class.
bool TConvertWizardForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == GridViewFiles && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    btnDeleteClick();
    return true;
  }
  return TWizardForm::eventFilter(Watched, Event);
}

void TConvertWizardForm::BuildSummary(QTextEdit* Summary) {
  for (const TSummaryLine& line : ConvertSummary(FFiles, S(EditOutputFolder->text()), CheckBoxOverwrite->isChecked(),
                                                 CheckBoxContinue->isChecked()))
    AddSummaryLine(Summary, Q(line.Text), line.Heading);
}

// The options are read from the check boxes, and the output folder text is taken as typed; page 1
// could only be left with a folder that OutputFolderProblem accepted.
void TConvertWizardForm::FillTask(jobs::TConvertToMTFInfo& Task) const {
  Task.FOverwrite = CheckBoxOverwrite->isChecked();
  Task.FContinueOnError = CheckBoxContinue->isChecked();
  Task.FFiles.Assign(FFiles);
  for (int i = 0; i < Task.FFiles.Count(); ++i) Task.FFiles.Items(i)->FUndoFile = S(EditOutputFolder->text());
}

// The wizard lives on the stack and is destroyed on return. A canceled wizard adds nothing. Tasks
// takes ownership of the new task, and the pointer that Add returns is used to start it.
void RunConvertWizard(QWidget* Parent, jobs::TBaseList& Tasks) {
  TConvertWizardForm wizard(Parent);
  if (wizard.exec() != QDialog::Accepted) return;
  auto task = std::make_unique<jobs::TConvertToMTFInfo>();
  wizard.FillTask(*task);
  Tasks.Add(std::move(task))->Execute();
}

}  // namespace console::gui
