/*
 * Builds the restore options page and keeps its fields consistent with each other. The recovery
 * choice enables the undo file fields only for read only, and the point-in-time box enables the
 * log list, the date, the time and the slider. Prepare fills the log list from the chosen log
 * backups and keeps a pointer to the file list. UpdateLogRange derives the chosen log's date and
 * the start of its range from that list; TrackBarTimeChange and PointTyped then convert between
 * the slider's position and a day number, each blocking the other's signals. CanLeave checks the
 * undo file and whether the point can be reached, and FillChoices and Summarize read the fields
 * back.
 */
#include "console/gui/wizards/restore/OptionPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "console/gui/widgets/DateTimeFields.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui::restore {

TOptionPage::TOptionPage(TPageServices Services, QWidget* Parent) : QWidget(Parent), FServices(std::move(Services)) {
  auto* recovery = new QGroupBox(QStringLiteral("Recovery completion state"), this);
  RadioButtonOperational = Named(new QRadioButton(QStringLiteral("Operational (restore with recovery)"), recovery),
                                 "RadioButtonOperational");
  // Operational is the starting choice, so exactly one recovery radio is checked from the start.
  RadioButtonOperational->setChecked(true);
  RadioButtonNoOperational = Named(new QRadioButton(QStringLiteral("Non-operational (restore with norecovery)"), recovery),
                                   "RadioButtonNoOperational");
  RadioButtonReadOnly =
      Named(new QRadioButton(QStringLiteral("Read only (restore with standby)"), recovery), "RadioButtonReadOnly");
  LabelUndoFile = NewLabel("LabelUndoFile", QStringLiteral("Undo file"), recovery);
  EditUndoFile = Named(new QLineEdit(recovery), "EditUndoFile");
  LabelUndoFile->setBuddy(EditUndoFile);
  LabelInvalidFilename = NewLabel("LabelInvalidFilename", QString(), recovery);
  LabelInvalidFilename->setStyleSheet(QStringLiteral("color: rgb(192,0,0);"));
  LabelInvalidFilename->hide();
  auto* recoveryLayout = new QGridLayout(recovery);
  recoveryLayout->addWidget(RadioButtonOperational, 0, 0, 1, 2);
  recoveryLayout->addWidget(RadioButtonNoOperational, 1, 0, 1, 2);
  recoveryLayout->addWidget(RadioButtonReadOnly, 2, 0, 1, 2);
  recoveryLayout->addWidget(LabelUndoFile, 3, 0);
  recoveryLayout->addWidget(EditUndoFile, 3, 1);
  btnUndoFile = Named(new QPushButton(QStringLiteral("..."), recovery), "btnUndoFile");
  recoveryLayout->addWidget(btnUndoFile, 3, 2);
  recoveryLayout->addWidget(LabelInvalidFilename, 4, 0, 1, 2);

  auto* log = new QGroupBox(QStringLiteral("Transaction Log"), this);
  CheckBoxToPoint = Named(new QCheckBox(QStringLiteral("Restore transaction log to point in time"), log), "CheckBoxToPoint");
  LabelLog = NewLabel("LabelLog", QStringLiteral("Transaction log"), log);
  ComboBoxTransactionLog = Named(new QComboBox(log), "ComboBoxTransactionLog");
  LabelLog->setBuddy(ComboBoxTransactionLog);
  DateTimePickerDatePoint = Named(new QDateEdit(log), "DateTimePickerDatePoint");
  DateTimePickerDatePoint->setCalendarPopup(true);
  DateTimePickerTimePoint = Named(new QTimeEdit(log), "DateTimePickerTimePoint");
  DateTimePickerTimePoint->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  TrackBarTime = Named(new QSlider(Qt::Horizontal, log), "TrackBarTime");
  // The slider runs from 1 to 200 and starts at its maximum, the position TransactionLogChanged
  // also returns it to.
  TrackBarTime->setRange(1, 200);
  TrackBarTime->setValue(200);
  auto* logLayout = new QGridLayout(log);
  logLayout->addWidget(CheckBoxToPoint, 0, 0, 1, 3);
  logLayout->addWidget(LabelLog, 1, 0);
  logLayout->addWidget(ComboBoxTransactionLog, 1, 1, 1, 2);
  logLayout->addWidget(DateTimePickerDatePoint, 2, 1);
  logLayout->addWidget(DateTimePickerTimePoint, 2, 2);
  logLayout->addWidget(TrackBarTime, 3, 0, 1, 3);

  auto* mail = new QGroupBox(QStringLiteral("On completion"), this);
  CheckBoxSendMail = Named(new QCheckBox(QStringLiteral("Send Email notification"), mail), "CheckBoxSendMail");
  // Mail stays disabled until OfferMail allows it.
  CheckBoxSendMail->setEnabled(false);
  LabelSendMail = NewLabel("LabelSendMail", QStringLiteral("Send to"), mail);
  EditMailTo = Named(new QLineEdit(mail), "EditMailTo");
  LabelSendMail->setBuddy(EditMailTo);
  auto* mailLayout = new QGridLayout(mail);
  mailLayout->addWidget(CheckBoxSendMail, 0, 0, 1, 2);
  mailLayout->addWidget(LabelSendMail, 1, 0);
  mailLayout->addWidget(EditMailTo, 1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(recovery);
  layout->addWidget(log);
  layout->addWidget(mail);
  layout->addStretch(1);

  // A change of choice toggles two buttons, so RecoveryChanged runs twice; each run sets the same
  // state.
  for (QRadioButton* radio : {RadioButtonOperational, RadioButtonNoOperational, RadioButtonReadOnly})
    connect(radio, &QRadioButton::toggled, this, [this] { RecoveryChanged(); });
  connect(EditUndoFile, &QLineEdit::textChanged, this, [this] { emit Changed(); });
  // Without a server the button does nothing. Only the first picked path is used.
  connect(btnUndoFile, &QPushButton::clicked, this, [this] {
    jobs::TServerInfo* server = FServices.Server();
    if (!server) return;
    const std::vector<std::string> paths = (*FServices.PickFiles)(window(), *server, std::string(), fkBackupFiles, false);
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

// Derives the enabled states again from the current ticks and radios and disables the mail fields.
// The checked states themselves are left as they are.
void TOptionPage::Reset() {
  RecoveryChanged();
  PointInTimeChanged();
  LabelSendMail->setEnabled(false);
  EditMailTo->setEnabled(false);
}

void TOptionPage::OfferMail(bool Possible) { CheckBoxSendMail->setEnabled(Possible); }

// The file list is kept by pointer and used again by UpdateLogRange and CanLeave. An UndoFile that
// is not given leaves the field as typed.
void TOptionPage::Prepare(jobs::TRestoreFileList& Files, const std::optional<std::string>& UndoFile) {
  FFiles = &Files;
  if (UndoFile) EditUndoFile->setText(Q(*UndoFile));
  Files.Sort();
  {
    // Signals are blocked while the list is refilled, so TransactionLogChanged runs once at the
    // end with the final selection instead of for each item.
    const QSignalBlocker block(ComboBoxTransactionLog);
    ComboBoxTransactionLog->clear();
    for (int i = 0; i < Files.Count(); ++i) {
      const jobs::TRestoreFileInfo& file = *Files.Items(i);
      // Only ticked log backups are offered. Each item stores the file's ID, which UpdateLogRange
      // and CanLeave look up again.
      if (file.FSelected && file.FBackupType == jobs::btLog)
        ComboBoxTransactionLog->addItem(DateText(file.FBackupDate), Q(file.FID));
    }
    ComboBoxTransactionLog->setCurrentIndex(ComboBoxTransactionLog->count() > 0 ? 0 : -1);
  }
  CheckBoxToPoint->setEnabled(ComboBoxTransactionLog->count() > 0);
  // With no log to stop in, the box is unticked as well as disabled, so PointInTime is false.
  if (!CheckBoxToPoint->isEnabled()) CheckBoxToPoint->setChecked(false);
  ShowLatestPoint(Files);
  PointInTimeChanged();
  TransactionLogChanged();
}

// The point fields show where the chosen files end. (The page is reached only with checked
// files, which have their dates; a field's own "no value" text would keep Tab inside it.)
void TOptionPage::ShowLatestPoint(const jobs::TRestoreFileList& Files) {
  // Only ticked files that were read (status 0) count toward the latest date. With none, the
  // fields keep what they show.
  double latest = 0;
  for (int i = 0; i < Files.Count(); ++i)
    if (Files.Items(i)->FSelected && Files.Items(i)->FStatus == 0) latest = std::max(latest, Files.Items(i)->FBackupDate);
  if (latest <= 0) return;
  // Blocked so setting the fields does not count as typing and move the slider.
  const QSignalBlocker date(DateTimePickerDatePoint), time(DateTimePickerTimePoint);
  const QDateTime point = DayNumberToDateTime(latest);
  DateTimePickerDatePoint->setDate(point.date());
  DateTimePickerTimePoint->setTime(point.time());
}

void TOptionPage::Enter(bool MultiDatabase) {
  // With several databases, read only is disabled, and a read-only choice falls back to
  // operational.
  RadioButtonReadOnly->setEnabled(!MultiDatabase);
  if (!RadioButtonReadOnly->isEnabled() && RadioButtonReadOnly->isChecked()) RadioButtonOperational->setChecked(true);
  RecoveryChanged();
}

void TOptionPage::RecoveryChanged() {
  // Read only counts only while it is also enabled.
  const bool standby = RadioButtonReadOnly->isChecked() && RadioButtonReadOnly->isEnabled();
  LabelUndoFile->setEnabled(standby);
  EditUndoFile->setEnabled(standby);
  btnUndoFile->setEnabled(standby);
  emit Changed();
}

void TOptionPage::PointInTimeChanged() {
  const bool on = CheckBoxToPoint->isChecked();
  // The slider is enabled here; UpdateLogRange, called next, may disable it again, so this order
  // matters.
  for (QWidget* w : std::initializer_list<QWidget*>{LabelLog, ComboBoxTransactionLog, DateTimePickerDatePoint,
                                                    DateTimePickerTimePoint, TrackBarTime})
    w->setEnabled(on);
  UpdateLogRange();
}

void TOptionPage::UpdateLogRange() {
  // With no log chosen or no file list, the previous range stays.
  if (ComboBoxTransactionLog->currentIndex() < 0 || !FFiles) return;
  const int index = FFiles->IndexOfID(ComboBoxTransactionLog->currentData().toString().toStdString());
  if (index < 0) return;
  FLogDate = FFiles->Items(index)->FBackupDate;
  FRangeStart = LogRangeStart(*FFiles, index);
  // A non-positive range start leaves nothing for the slider to cover, and TrackBarTimeChange and
  // PointTyped then do nothing.
  if (FRangeStart <= 0) TrackBarTime->setEnabled(false);
}

void TOptionPage::TransactionLogChanged() {
  UpdateLogRange();
  // The slider is blocked so that setting it does not run TrackBarTimeChange a second time. The
  // explicit call below runs it even when the slider was already at its maximum and would emit
  // nothing.
  const QSignalBlocker block(TrackBarTime);
  TrackBarTime->setValue(TrackBarTime->maximum());
  TrackBarTimeChange();
}

void TOptionPage::TrackBarTimeChange() {
  if (FRangeStart <= 0) return;
  // The slider position is turned into a day number within the range, then into a date and time
  // for the fields.
  const QDateTime t = DayNumberToDateTime(SliderTime(FRangeStart, FLogDate, TrackBarTime->value()));
  const QSignalBlocker date(DateTimePickerDatePoint), time(DateTimePickerTimePoint);  // not typed
  if (t.date() != DateTimePickerDatePoint->date()) DateTimePickerDatePoint->setDate(t.date());
  DateTimePickerTimePoint->setTime(t.time());
}

void TOptionPage::PointTyped() {
  // The slider is moved to the position of the typed point, within the chosen log's range.
  if (FRangeStart <= 0) return;
  const QSignalBlocker block(TrackBarTime);  // the typed time stays as typed
  TrackBarTime->setValue(SliderPosition(FRangeStart, FLogDate, Point()));
}

// A ticked box counts only while it is enabled, that is, while Prepare found a log.
bool TOptionPage::PointInTime() const { return CheckBoxToPoint->isChecked() && CheckBoxToPoint->isEnabled(); }
double TOptionPage::Point() const { return DayNumberOf(DateTimePickerDatePoint->date(), DateTimePickerTimePoint->time()); }

bool TOptionPage::CanLeave() const {
  const std::string undo = EditUndoFile->text().toStdString();
  // The undo file is checked only when read only is chosen. The label text is set before its
  // visibility, so an empty field and an invalid one get different messages.
  const bool invalid = RadioButtonReadOnly->isChecked() && jobs::IsInvalidPathTemplate(BareFileName(undo));
  LabelInvalidFilename->setText(undo.empty() ? msg::kUndoFolderEmpty : msg::kUndoFolderInvalid);
  LabelInvalidFilename->setVisible(invalid);
  if (invalid) return false;
  // A point the chosen backups cannot reach would restore another state without a word.
  const std::string outside =
      PointInTime() && FFiles
          ? PointOutsideReach(*FFiles, ComboBoxTransactionLog->currentData().toString().toStdString(), Point(),
                              [](double Day) { return DayNumberToDateTime(Day).toString(Qt::ISODate).replace('T', ' ').toStdString(); })
          : std::string();
  // The same label is reused for the reach message. When the undo file passed, the text is
  // replaced, and it is hidden when there is nothing to say.
  LabelInvalidFilename->setText(Q(outside));
  LabelInvalidFilename->setVisible(!outside.empty());
  return outside.empty();
}

void TOptionPage::FillChoices(TRestoreChoices& Choices) const {
  // Any other state than the first two counts as standby; one radio is always checked.
  Choices.Recovery = RadioButtonOperational->isChecked()     ? jobs::rmRecovery
                     : RadioButtonNoOperational->isChecked() ? jobs::rmNoRecovery
                                                             : jobs::rmStandby;
  Choices.UndoFile = EditUndoFile->text().toStdString();
  Choices.PointInTime = PointInTime();
  // The point and the log ID are filled even when no point in time is chosen; PointInTime tells
  // the job whether to use them.
  Choices.StopAt = Point();
  Choices.StopLogID = ComboBoxTransactionLog->currentData().toString().toStdString();
  // Mail is sent only while the box is both ticked and enabled.
  Choices.SendMail = CheckBoxSendMail->isChecked() && CheckBoxSendMail->isEnabled();
  Choices.SendTo = EditMailTo->text().toStdString();
}

// The tabs line up the values in the summary. The undo file appears only for read only, and the
// point only when it is used.
void TOptionPage::Summarize(const TLine& Heading, const TLine& Line) const {
  Heading(QStringLiteral("Settings"));
  const QRadioButton* recovery = RadioButtonOperational->isChecked()     ? RadioButtonOperational
                                 : RadioButtonNoOperational->isChecked() ? RadioButtonNoOperational
                                                                         : RadioButtonReadOnly;
  Line(QStringLiteral("Recovery completion state\t") + recovery->text());
  if (recovery == RadioButtonReadOnly) Line(QStringLiteral("Undo file\t\t\t") + EditUndoFile->text());
  if (PointInTime())
    Line(QStringLiteral("Point in time\t\t\t") +
         DateTimeText(QDateTime(DateTimePickerDatePoint->date(), DateTimePickerTimePoint->time())));
  Line(QString());
  Heading(QStringLiteral("On completion"));
  if (CheckBoxSendMail->isChecked() && CheckBoxSendMail->isEnabled()) {
    Line(QStringLiteral("Send Email notification\t\tYes"));
    Line(QStringLiteral("Send to\t\t\t") + EditMailTo->text());
  } else {
    Line(QStringLiteral("Send Email notification\t\tNo"));
  }
}

}  // namespace console::gui::restore
