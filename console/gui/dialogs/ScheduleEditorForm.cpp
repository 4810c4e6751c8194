/*
 * Edits a job schedule (TScheduleInfo) through controls grouped by schedule type, frequency, daily
 * frequency and duration. LoadSchedule and ResetSchedule fill the controls with FLoading set, so
 * the change signals they fire refresh nothing; afterwards ScheduleTypeChange enables the groups
 * that fit the kind and modes. Each later edit reaches RefreshDescription. It stores every control
 * into FSchedule, shows that schedule's description and the first problem ScheduleProblem finds,
 * and enables OK only when there is none. Dates and times travel as day numbers: the whole part is
 * the date, the fraction the time of day.
 */
#include "console/gui/dialogs/ScheduleEditorForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "console/gui/widgets/DateTimeFields.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/Help.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/widgets/Seams.h"

namespace console::gui {
namespace {

using jobs::TScheduleInfo;

constexpr int kMSecsPerDay = 86400000;
// Sunday 1 .. Saturday 64; the boxes run Monday .. Sunday.
constexpr int kDayBits[7] = {2, 4, 8, 16, 32, 64, 1};

// Keeps only the calendar date; any fraction, that is the time of day, is dropped.
QDate DateOf(double DayNumber) { return DayNumberToDateTime(DayNumber).date(); }
// Seconds since midnight over the seconds in a day, with milliseconds dropped: 06:30:00 gives
// 23400 / 86400 = 0.2708.
double DayFraction(const QTime& Time) {
  return static_cast<double>(Time.second() + 60 * (Time.minute() + 60 * Time.hour())) / 86400.0;
}
// Reverses DayFraction for the fractional part: 45000.5 gives 0.5 * 86400 = 43200 s, which is
// 12:00:00. Rounding to whole seconds can reach 86400 just below the next day; the modulo turns
// that into 00:00:00.
QTime TimeOf(double DayNumber) {
  const double fraction = DayNumber - std::floor(DayNumber);
  const int seconds = static_cast<int>(std::lround(fraction * 86400.0)) % 86400;
  return QTime::fromMSecsSinceStartOfDay(seconds * 1000);
}

// The text shown is a number inside the field's range (the field holds its last valid
// value while the text is empty or too small, so value() alone does not tell).
bool ShowsValidCount(const QSpinBox* Count) {
  bool number = false;
  const int value = Count->cleanText().toInt(&number);
  // All parts are needed. For example, an emptied field with range 1..99 still reports its last
  // value, 5, but its clean text is no number, so the result is false.
  return number && value >= Count->minimum() && value <= Count->maximum() && value == Count->value();
}

// One row of widgets, pushed to the left by a trailing stretch.
QHBoxLayout* Row(std::initializer_list<QWidget*> Widgets) {
  auto* row = new QHBoxLayout();
  for (QWidget* widget : Widgets) row->addWidget(widget);
  row->addStretch(1);
  return row;
}

// One pattern page for pcPattern: the rows stacked top-down, with the spare height left at the
// bottom.
QWidget* Page(std::initializer_list<QLayout*> Rows) {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  for (QLayout* row : Rows) layout->addLayout(row);
  layout->addStretch(1);
  return page;
}

}  // namespace

QSpinBox* TScheduleEditorForm::MakeCount(const char* Name, int Maximum) {
  auto* count = Named(new QSpinBox(), Name);
  count->setRange(1, Maximum);
  // The edit's own signal: the spin box stays silent while its text is no valid number.
  connect(count->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, &TScheduleEditorForm::RefreshDescription);
  return count;
}

TScheduleEditorForm::TScheduleEditorForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(msg::kScheduleEditorCaption);
  MemoDescription = Named(new QPlainTextEdit(), "MemoDescription");
  MemoDescription->setReadOnly(true);
  LabelProblem = Named(new QLabel(), "LabelProblem");
  LabelProblem->setWordWrap(true);
  ButtonOK = Named(new QPushButton(QStringLiteral("&OK")), "ButtonOK");
  ButtonOK->setDefault(true);
  ButtonCancel = Named(new QPushButton(QStringLiteral("&Cancel")), "ButtonCancel");
  // OK checks ScheduleProblem again itself rather than relying only on its enabled state, so a
  // problem always keeps the dialog open.
  connect(ButtonOK, &QPushButton::clicked, this, [this] {
    if (ScheduleProblem().isEmpty()) accept();
  });
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  // The group order matters. MakeFrequencyGroup assigns FRecurringControls, which the next two
  // groups append to, and MakeDurationGroup connects the one-time fields that MakeTypeGroup
  // builds.
  layout->addWidget(MakeTypeGroup());
  layout->addWidget(MakeFrequencyGroup());
  layout->addWidget(MakeDailyFrequencyGroup());
  layout->addWidget(MakeDurationGroup());
  auto* summary = new QGroupBox(QStringLiteral("Summary"));
  (new QVBoxLayout(summary))->addWidget(MemoDescription);
  layout->addWidget(summary);
  layout->addWidget(LabelProblem);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonCancel);
  layout->addLayout(buttons);

  // Runs after the groups are in the layout: only then are the date and time fields children of
  // the dialog and found here.
  for (QDateTimeEdit* field : findChildren<QDateTimeEdit*>()) SelectSectionOnClick(*field);
  BindHelpKey(this, msg::kTopicScheduleEditor);
  // Puts every control to its default and shows the first description and problem.
  ResetSchedule();
}

QWidget* TScheduleEditorForm::MakeTypeGroup() {
  auto* group = new QGroupBox(QStringLiteral("Schedule type"));
  // The item order is the TScheduleKind order. StoreSchedule casts the current index to the kind,
  // and LoadSchedule and ResetSchedule set the index from it.
  ComboBoxScheduleType = MakeCombo("ComboBoxScheduleType",
                                   {QStringLiteral("Start automatically when SQL Server Agent starts"),
                                    QStringLiteral("Start whenever the CPUs become idle"),
                                    QStringLiteral("Recurring"), QStringLiteral("One time")});
  connect(ComboBoxScheduleType, &QComboBox::currentIndexChanged, this, &TScheduleEditorForm::ScheduleTypeChange);
  DateTimePickerOneTimeOn = Named(new QDateEdit(), "DateTimePickerOneTimeOn");
  DateTimePickerOneTimeAt = Named(new QTimeEdit(), "DateTimePickerOneTimeAt");
  DateTimePickerOneTimeAt->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  auto* oneTime = new QLabel(QStringLiteral("One-time occurrence"));
  auto* on = new QLabel(QStringLiteral("On"));
  auto* at = new QLabel(QStringLiteral("at"));
  // Enabled only for the one-time kind, by ScheduleTypeChange.
  FOneTimeControls = {oneTime, on, DateTimePickerOneTimeOn, at, DateTimePickerOneTimeAt};
  auto* layout = new QVBoxLayout(group);
  layout->addLayout(Row({ComboBoxScheduleType}));
  layout->addLayout(Row({oneTime, on, DateTimePickerOneTimeOn, at, DateTimePickerOneTimeAt}));
  return group;
}

QWidget* TScheduleEditorForm::MakeFrequencyGroup() {
  auto* group = new QGroupBox(QStringLiteral("Frequency"));
  // Daily, Weekly, Monthly follow the TScheduleFrequency order. pcPattern gets its pages in the
  // same order, so the combo index is also the page index.
  ComboBoxFrequency = MakeCombo("ComboBoxFrequency", {QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Monthly")});
  pcPattern = Named(new QStackedWidget(), "pcPattern");
  connect(ComboBoxFrequency, &QComboBox::currentIndexChanged, this, [this](int Index) {
    pcPattern->setCurrentIndex(Index);
    RefreshDescription();
  });

  EditFrequency_Daily_NumOfDays = MakeCount("EditFrequency_Daily_NumOfDays", 365);
  pcPattern->addWidget(Page({Row({new QLabel(QStringLiteral("Recurs every")), EditFrequency_Daily_NumOfDays,
                                  new QLabel(QStringLiteral("days"))})}));

  EditFrequency_Weekly_NumOfWeeks = MakeCount("EditFrequency_Weekly_NumOfWeeks", 99);
  const char* days[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  auto* dayRow = new QHBoxLayout();
  for (int i = 0; i < 7; ++i) {
    // Box i is named after i + 1: Mon is cbDayOfWeek1 and Sun is cbDayOfWeek7.
    cbDayOfWeek[i] = Named(new QCheckBox(QString::fromLatin1(days[i])), QStringLiteral("cbDayOfWeek%1").arg(i + 1).toLatin1().constData());
    connect(cbDayOfWeek[i], &QCheckBox::toggled, this, &TScheduleEditorForm::RefreshDescription);
    dayRow->addWidget(cbDayOfWeek[i]);
  }
  dayRow->addStretch(1);
  pcPattern->addWidget(Page({Row({new QLabel(QStringLiteral("Recur every")), EditFrequency_Weekly_NumOfWeeks,
                                  new QLabel(QStringLiteral("week(s) on:"))}),
                             dayRow}));

  RadioButtonFrequency_Monthly_ByDay = Named(new QRadioButton(QStringLiteral("Day")), "RadioButtonFrequency_Monthly_ByDay");
  EditFrequency_Monthly_DayOfMonths = MakeCount("EditFrequency_Monthly_DayOfMonths", 31);
  EditFrequency_Monthly_Months = MakeCount("EditFrequency_Monthly_Months", 99);
  RadioButtonFrequency_Monthly_ByWeeks = Named(new QRadioButton(QStringLiteral("The")), "RadioButtonFrequency_Monthly_ByWeeks");
  // The index here (first..last, 0..4) is stored as FWeekOrder. The weekday index below (Monday 0
  // .. Sunday 6) is stored as FWeekDay.
  ComboBoxFrequency_Monthly_OrderOfWeeks = MakeCombo("ComboBoxFrequency_Monthly_OrderOfWeeks",
      {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"), QStringLiteral("fourth"), QStringLiteral("last")});
  ComboBoxFrequency_Monthly_Weeks = MakeCombo("ComboBoxFrequency_Monthly_Weeks",
      {QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
       QStringLiteral("Friday"), QStringLiteral("Saturday"), QStringLiteral("Sunday")});
  EditFrequency_Monthly_TheMonths = MakeCount("EditFrequency_Monthly_TheMonths", 99);
  for (QComboBox* combo : {ComboBoxFrequency_Monthly_OrderOfWeeks, ComboBoxFrequency_Monthly_Weeks})
    connect(combo, &QComboBox::currentIndexChanged, this, &TScheduleEditorForm::RefreshDescription);
  // Only the by-day button is watched: both buttons end up in the same page, so checking either
  // one toggles this one.
  connect(RadioButtonFrequency_Monthly_ByDay, &QRadioButton::toggled, this, &TScheduleEditorForm::MonthlyModeChange);
  auto* ofEvery1 = new QLabel(QStringLiteral("of every"));
  auto* months1 = new QLabel(QStringLiteral("month(s)"));
  auto* ofEvery2 = new QLabel(QStringLiteral("of every"));
  auto* months2 = new QLabel(QStringLiteral("month(s)"));
  // Each monthly mode has its own set of words; MonthlyModeChange enables one set and disables the
  // other.
  FMonthlyByDay = {EditFrequency_Monthly_DayOfMonths, ofEvery1, EditFrequency_Monthly_Months, months1};
  FMonthlyByWeeks = {ComboBoxFrequency_Monthly_OrderOfWeeks, ComboBoxFrequency_Monthly_Weeks, ofEvery2,
                     EditFrequency_Monthly_TheMonths, months2};
  pcPattern->addWidget(Page({Row({RadioButtonFrequency_Monthly_ByDay, EditFrequency_Monthly_DayOfMonths, ofEvery1,
                                  EditFrequency_Monthly_Months, months1}),
                             Row({RadioButtonFrequency_Monthly_ByWeeks, ComboBoxFrequency_Monthly_OrderOfWeeks,
                                  ComboBoxFrequency_Monthly_Weeks, ofEvery2, EditFrequency_Monthly_TheMonths, months2})}));

  auto* layout = new QVBoxLayout(group);
  layout->addLayout(Row({ComboBoxFrequency}));
  layout->addWidget(pcPattern);
  // Assigned, not appended: this group starts the list that the daily-frequency and duration
  // groups add to.
  FRecurringControls = {group};
  return group;
}

QWidget* TScheduleEditorForm::MakeDailyFrequencyGroup() {
  auto* group = new QGroupBox(QStringLiteral("Daily frequency"));
  RadioButtonDailyFrequency_Once = Named(new QRadioButton(QStringLiteral("Occurs once at")), "RadioButtonDailyFrequency_Once");
  DateTimePickerDailyFrequency_OccursTime = Named(new QTimeEdit(), "DateTimePickerDailyFrequency_OccursTime");
  RadioButtonDailyFrequency_Every = Named(new QRadioButton(QStringLiteral("Occurs every")), "RadioButtonDailyFrequency_Every");
  // Starts at 1..24 to suit the Hours unit; the unit combo widens the range for minutes.
  EditDailyFrequency_EveryTime = MakeCount("EditDailyFrequency_EveryTime", 24);
  ComboBoxDailyFrequency_EveryTimeUnit = MakeCombo("ComboBoxDailyFrequency_EveryTimeUnit", {QStringLiteral("Hours"), QStringLiteral("Minutes")});
  DateTimePickerDailyFrequency_StartTime = Named(new QTimeEdit(), "DateTimePickerDailyFrequency_StartTime");
  DateTimePickerDailyFrequency_EndTime = Named(new QTimeEdit(), "DateTimePickerDailyFrequency_EndTime");
  auto* start = new QLabel(QStringLiteral("Start"));
  auto* end = new QLabel(QStringLiteral("End"));
  // Enabled only in the occurs-every mode; otherwise the single occurs-at time is enabled instead.
  FEveryControls = {EditDailyFrequency_EveryTime, ComboBoxDailyFrequency_EveryTimeUnit, start,
                    DateTimePickerDailyFrequency_StartTime, end, DateTimePickerDailyFrequency_EndTime};
  for (QTimeEdit* time : {DateTimePickerDailyFrequency_OccursTime, DateTimePickerDailyFrequency_StartTime,
                          DateTimePickerDailyFrequency_EndTime}) {
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    connect(time, &QTimeEdit::timeChanged, this, &TScheduleEditorForm::RefreshDescription);
  }
  // An hour count above 24 is refused by msdb; minutes go up to one day.
  connect(ComboBoxDailyFrequency_EveryTimeUnit, &QComboBox::currentIndexChanged, this, [this](int Unit) {
    // Index 1 is Minutes and allows 1..1440; Hours allows 1..24. Narrowing the range pulls a
    // larger count back inside it, so 90 becomes 24 when the unit is switched to hours.
    EditDailyFrequency_EveryTime->setMaximum(Unit == 1 ? 1440 : 24);
    RefreshDescription();
  });
  connect(RadioButtonDailyFrequency_Once, &QRadioButton::toggled, this, &TScheduleEditorForm::DailyFrequencyChange);
  auto* layout = new QVBoxLayout(group);
  layout->addLayout(Row({RadioButtonDailyFrequency_Once, DateTimePickerDailyFrequency_OccursTime}));
  layout->addLayout(Row({RadioButtonDailyFrequency_Every, EditDailyFrequency_EveryTime, ComboBoxDailyFrequency_EveryTimeUnit,
                         start, DateTimePickerDailyFrequency_StartTime, end, DateTimePickerDailyFrequency_EndTime}));
  FRecurringControls.append(group);
  return group;
}

QWidget* TScheduleEditorForm::MakeDurationGroup() {
  auto* group = new QGroupBox(QStringLiteral("Duration"));
  DateTimePickerDuration_StartDate = Named(new QDateEdit(), "DateTimePickerDuration_StartDate");
  RadioButtonNoEndDate = Named(new QRadioButton(QStringLiteral("No end date")), "RadioButtonNoEndDate");
  RadioButtonEndBy = Named(new QRadioButton(QStringLiteral("End date")), "RadioButtonEndBy");
  DateTimePickerDuration_EndDate = Named(new QDateEdit(), "DateTimePickerDuration_EndDate");
  // The one-time date and time are connected here, together with the duration dates, so every date
  // change refreshes the description.
  for (QDateEdit* date : {DateTimePickerOneTimeOn, DateTimePickerDuration_StartDate, DateTimePickerDuration_EndDate})
    connect(date, &QDateEdit::dateChanged, this, &TScheduleEditorForm::RefreshDescription);
  connect(DateTimePickerOneTimeAt, &QTimeEdit::timeChanged, this, &TScheduleEditorForm::RefreshDescription);
  connect(RadioButtonEndBy, &QRadioButton::toggled, this, &TScheduleEditorForm::EndDateChange);
  auto* layout = new QVBoxLayout(group);
  layout->addLayout(Row({new QLabel(QStringLiteral("Start")), DateTimePickerDuration_StartDate}));
  layout->addLayout(Row({RadioButtonNoEndDate}));
  layout->addLayout(Row({RadioButtonEndBy, DateTimePickerDuration_EndDate}));
  FRecurringControls.append(group);
  return group;
}

void TScheduleEditorForm::ResetSchedule() {
  // FLoading keeps every signal fired below from refreshing the description until all controls
  // hold their defaults.
  FLoading = true;
  const QDateTime now = CurrentTime();
  // The defaults are recurring and weekly, every week on Monday to Friday (boxes 0..4), once a day
  // at midnight, starting today with no end date.
  ComboBoxScheduleType->setCurrentIndex(jobs::skRecurring);
  DateTimePickerOneTimeOn->setDate(now.date());
  DateTimePickerOneTimeAt->setTime(now.time());
  ComboBoxFrequency->setCurrentIndex(jobs::sfWeekly);
  EditFrequency_Daily_NumOfDays->setValue(1);
  EditFrequency_Weekly_NumOfWeeks->setValue(1);
  for (int i = 0; i < 7; ++i) cbDayOfWeek[i]->setChecked(i < 5);
  RadioButtonFrequency_Monthly_ByDay->setChecked(true);
  EditFrequency_Monthly_DayOfMonths->setValue(1);
  EditFrequency_Monthly_Months->setValue(1);
  ComboBoxFrequency_Monthly_OrderOfWeeks->setCurrentIndex(0);
  ComboBoxFrequency_Monthly_Weeks->setCurrentIndex(0);
  EditFrequency_Monthly_TheMonths->setValue(1);
  RadioButtonDailyFrequency_Once->setChecked(true);
  DateTimePickerDailyFrequency_OccursTime->setTime(QTime(0, 0, 0));
  ComboBoxDailyFrequency_EveryTimeUnit->setCurrentIndex(0);
  EditDailyFrequency_EveryTime->setValue(1);
  DateTimePickerDailyFrequency_StartTime->setTime(QTime(0, 0, 0));
  DateTimePickerDailyFrequency_EndTime->setTime(QTime(23, 59, 59));
  DateTimePickerDuration_StartDate->setDate(now.date());
  DateTimePickerDuration_EndDate->setDate(now.date());
  RadioButtonNoEndDate->setChecked(true);
  FLoading = false;
  // Brings the enabled states in line and refreshes the description once FLoading is cleared.
  ScheduleTypeChange();
}

// Loads only the fields that the schedule's kind and frequency use. Every other control keeps what
// it held before, from ResetSchedule or an earlier load.
void TScheduleEditorForm::LoadSchedule(const TScheduleInfo& S) {
  FLoading = true;
  ComboBoxScheduleType->setCurrentIndex(S.FKind);
  if (S.FKind == jobs::skRecurring) {
    ComboBoxFrequency->setCurrentIndex(S.FFrequency);
    switch (S.FFrequency) {
      case jobs::sfDaily:
        EditFrequency_Daily_NumOfDays->setValue(S.FEveryDays);
        break;
      case jobs::sfWeekly:
        EditFrequency_Weekly_NumOfWeeks->setValue(S.FEveryWeeks);
        for (int i = 0; i < 7; ++i) cbDayOfWeek[i]->setChecked((S.FWeekDays & kDayBits[i]) != 0);
        break;
      case jobs::sfMonthly:
        (S.FByDayOfMonth ? RadioButtonFrequency_Monthly_ByDay : RadioButtonFrequency_Monthly_ByWeeks)->setChecked(true);
        EditFrequency_Monthly_DayOfMonths->setValue(S.FDayOfMonth);
        EditFrequency_Monthly_Months->setValue(S.FEveryMonths);
        ComboBoxFrequency_Monthly_OrderOfWeeks->setCurrentIndex(S.FWeekOrder);
        ComboBoxFrequency_Monthly_Weeks->setCurrentIndex(S.FWeekDay);
        EditFrequency_Monthly_TheMonths->setValue(S.FEveryMonthsRelative);
        break;
    }
    (S.FOnceADay ? RadioButtonDailyFrequency_Once : RadioButtonDailyFrequency_Every)->setChecked(true);
    DateTimePickerDailyFrequency_OccursTime->setTime(TimeOf(S.FOnceTime));
    // The unit is set before the count, so the maximum is already 1440 for minutes. In the other
    // order a 90-minute interval would be cut to 24.
    ComboBoxDailyFrequency_EveryTimeUnit->setCurrentIndex(S.FIntervalInMinutes ? 1 : 0);
    EditDailyFrequency_EveryTime->setValue(S.FInterval);
    DateTimePickerDailyFrequency_StartTime->setTime(TimeOf(S.FStartTime));
    DateTimePickerDailyFrequency_EndTime->setTime(TimeOf(S.FEndTime));
    DateTimePickerDuration_StartDate->setDate(DateOf(S.FStartDate));
    // An end date of 0 means no end. The end-date field then keeps its previous date, and No end
    // date is checked.
    if (S.FEndDate != 0) DateTimePickerDuration_EndDate->setDate(DateOf(S.FEndDate));
    (S.FEndDate != 0 ? RadioButtonEndBy : RadioButtonNoEndDate)->setChecked(true);
  } else if (S.FKind == jobs::skOneTime) {
    DateTimePickerOneTimeOn->setDate(DateOf(S.FOneTime));
    DateTimePickerOneTimeAt->setTime(TimeOf(S.FOneTime));
  }
  FLoading = false;
  ScheduleTypeChange();
}

// Writes every field whatever the kind, frequency or mode, so the values of unused modes are saved
// too. FEndDate is 0 when No end date is checked.
void TScheduleEditorForm::StoreSchedule(TScheduleInfo& S) const {
  S.FKind = static_cast<jobs::TScheduleKind>(ComboBoxScheduleType->currentIndex());
  // The date's day number plus the time fraction: day D at 12:00:00 becomes D + 0.5.
  S.FOneTime = DayNumberOf(DateTimePickerOneTimeOn->date()) + DayFraction(DateTimePickerOneTimeAt->time());
  S.FFrequency = static_cast<jobs::TScheduleFrequency>(ComboBoxFrequency->currentIndex());
  S.FEveryDays = EditFrequency_Daily_NumOfDays->value();
  S.FEveryWeeks = EditFrequency_Weekly_NumOfWeeks->value();
  S.FWeekDays = 0;
  // Checking Monday through Friday gives 2 + 4 + 8 + 16 + 32 = 62; Sunday adds 1.
  for (int i = 0; i < 7; ++i) S.FWeekDays += cbDayOfWeek[i]->isChecked() ? kDayBits[i] : 0;
  S.FByDayOfMonth = RadioButtonFrequency_Monthly_ByDay->isChecked();
  S.FDayOfMonth = EditFrequency_Monthly_DayOfMonths->value();
  S.FEveryMonths = EditFrequency_Monthly_Months->value();
  S.FWeekOrder = ComboBoxFrequency_Monthly_OrderOfWeeks->currentIndex();
  S.FWeekDay = ComboBoxFrequency_Monthly_Weeks->currentIndex();
  S.FEveryMonthsRelative = EditFrequency_Monthly_TheMonths->value();
  S.FOnceADay = RadioButtonDailyFrequency_Once->isChecked();
  S.FOnceTime = DayFraction(DateTimePickerDailyFrequency_OccursTime->time());
  S.FInterval = EditDailyFrequency_EveryTime->value();
  S.FIntervalInMinutes = ComboBoxDailyFrequency_EveryTimeUnit->currentIndex() == 1;
  S.FStartTime = DayFraction(DateTimePickerDailyFrequency_StartTime->time());
  S.FEndTime = DayFraction(DateTimePickerDailyFrequency_EndTime->time());
  S.FStartDate = DayNumberOf(DateTimePickerDuration_StartDate->date());
  S.FEndDate = RadioButtonNoEndDate->isChecked() ? 0 : DayNumberOf(DateTimePickerDuration_EndDate->date());
}

// Returns an empty string when nothing is wrong. Only recurring schedules are checked, and the
// first problem found is returned.
QString TScheduleEditorForm::ScheduleProblem() const {
  if (ComboBoxScheduleType->currentIndex() != jobs::skRecurring) return {};
  // Only the fields that the chosen frequency and modes use are checked.
  QList<QPair<QSpinBox*, QString>> counts;
  switch (ComboBoxFrequency->currentIndex()) {
    case jobs::sfDaily:
      counts.append({EditFrequency_Daily_NumOfDays, QStringLiteral("Recurs every")});
      break;
    case jobs::sfWeekly:
      counts.append({EditFrequency_Weekly_NumOfWeeks, QStringLiteral("Recur every")});
      break;
    default:
      if (RadioButtonFrequency_Monthly_ByDay->isChecked()) {
        counts.append({EditFrequency_Monthly_DayOfMonths, QStringLiteral("Day")});
        counts.append({EditFrequency_Monthly_Months, QStringLiteral("month(s)")});
      } else {
        counts.append({EditFrequency_Monthly_TheMonths, QStringLiteral("month(s)")});
      }
  }
  if (RadioButtonDailyFrequency_Every->isChecked()) counts.append({EditDailyFrequency_EveryTime, QStringLiteral("Occurs every")});
  for (const auto& [count, label] : counts)
    if (!ShowsValidCount(count))
      return msg::kProblemCount.arg(count->minimum()).arg(count->maximum()).arg(label);
  // Reads FSchedule rather than the day boxes. It relies on RefreshDescription having stored the
  // boxes first; each box toggle triggers that.
  if (ComboBoxFrequency->currentIndex() == jobs::sfWeekly && FSchedule.FWeekDays == 0) return msg::kProblemNoWeekDay;
  // In the every mode the end time must be strictly later: a start and an end both at 00:00:00 are
  // refused.
  if (RadioButtonDailyFrequency_Every->isChecked() &&
      DateTimePickerDailyFrequency_EndTime->time() <= DateTimePickerDailyFrequency_StartTime->time())
    return msg::kProblemEndTime;
  // An end date equal to the start date is accepted.
  if (RadioButtonEndBy->isChecked() && DateTimePickerDuration_EndDate->date() < DateTimePickerDuration_StartDate->date())
    return msg::kProblemEndDate;
  return {};
}

// Also runs after each load or reset. Those run with FLoading set, so the handlers called here are
// what bring the enabled states and the description up to date.
void TScheduleEditorForm::ScheduleTypeChange() {
  const int kind = ComboBoxScheduleType->currentIndex();
  for (QWidget* control : FOneTimeControls) control->setEnabled(kind == jobs::skOneTime);
  for (QWidget* control : FRecurringControls) control->setEnabled(kind == jobs::skRecurring);
  pcPattern->setCurrentIndex(ComboBoxFrequency->currentIndex());
  // Each of these three calls also refreshes the description, so the description is rebuilt from
  // the final state.
  MonthlyModeChange();
  DailyFrequencyChange();
  EndDateChange();
}

void TScheduleEditorForm::MonthlyModeChange() {
  const bool byDay = RadioButtonFrequency_Monthly_ByDay->isChecked();
  for (QWidget* control : FMonthlyByDay) control->setEnabled(byDay);
  for (QWidget* control : FMonthlyByWeeks) control->setEnabled(!byDay);
  RefreshDescription();
}

void TScheduleEditorForm::DailyFrequencyChange() {
  const bool once = RadioButtonDailyFrequency_Once->isChecked();
  DateTimePickerDailyFrequency_OccursTime->setEnabled(once);
  for (QWidget* control : FEveryControls) control->setEnabled(!once);
  RefreshDescription();
}

void TScheduleEditorForm::EndDateChange() {
  DateTimePickerDuration_EndDate->setEnabled(RadioButtonEndBy->isChecked());
  RefreshDescription();
}

void TScheduleEditorForm::RefreshDescription() {
  // Skipped during a load or reset, when the controls are only partly set.
  if (FLoading) return;
  // FSchedule is updated first because ScheduleProblem reads its week days from it.
  StoreSchedule(FSchedule);
  MemoDescription->setPlainText(QString::fromStdString(FSchedule.GetDescription(LocaleFormats())));
  const QString problem = ScheduleProblem();
  LabelProblem->setText(problem);
  ButtonOK->setEnabled(problem.isEmpty());
}

}  // namespace console::gui
