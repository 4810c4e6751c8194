// The restore wizard's options: recovery state, point in time and notice mail.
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

}  // namespace console::gui
