#pragma once
// The schedule editor: one SQL Server Agent schedule (jobs::TScheduleInfo) of a backup or
// log shipping job, edited in a modal dialog. ResetSchedule / LoadSchedule put a schedule
// into the controls, StoreSchedule writes every control back. The dialog keeps its own
// schedule current and shows its description as a live summary.
//
// Counts are range-checked number fields, so the number shown is the number stored. While a
// count is empty or out of range, a weekly schedule has no day, or a date or time window
// ends before it starts, OK stays disabled and LabelProblem says why (no message box).
// REQUIRES: the UI thread.
#include <QDialog>
#include <QList>

#include "jobs/model/ScheduleInfo.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

namespace console::gui {

class TScheduleEditorForm : public QDialog {
  Q_OBJECT
 public:
  explicit TScheduleEditorForm(QWidget* Parent = nullptr);

  void ResetSchedule();
  void LoadSchedule(const jobs::TScheduleInfo& Schedule);
  void StoreSchedule(jobs::TScheduleInfo& Schedule) const;
  // Empty when the controls describe a schedule msdb accepts, else the reason.
  QString ScheduleProblem() const;
  // The description shown in MemoDescription (for tests and callers).
  const jobs::TScheduleInfo& CurrentSchedule() const { return FSchedule; }

  QComboBox* ComboBoxScheduleType;
  QDateEdit* DateTimePickerOneTimeOn;
  QTimeEdit* DateTimePickerOneTimeAt;
  QComboBox* ComboBoxFrequency;
  QStackedWidget* pcPattern;
  QSpinBox* EditFrequency_Daily_NumOfDays;
  QSpinBox* EditFrequency_Weekly_NumOfWeeks;
  QCheckBox* cbDayOfWeek[7];  // Mon .. Sun
  QRadioButton* RadioButtonFrequency_Monthly_ByDay;
  QSpinBox* EditFrequency_Monthly_DayOfMonths;
  QSpinBox* EditFrequency_Monthly_Months;
  QRadioButton* RadioButtonFrequency_Monthly_ByWeeks;
  QComboBox* ComboBoxFrequency_Monthly_OrderOfWeeks;
  QComboBox* ComboBoxFrequency_Monthly_Weeks;
  QSpinBox* EditFrequency_Monthly_TheMonths;
  QRadioButton* RadioButtonDailyFrequency_Once;
  QTimeEdit* DateTimePickerDailyFrequency_OccursTime;
  QRadioButton* RadioButtonDailyFrequency_Every;
  QSpinBox* EditDailyFrequency_EveryTime;
  QComboBox* ComboBoxDailyFrequency_EveryTimeUnit;
  QTimeEdit* DateTimePickerDailyFrequency_StartTime;
  QTimeEdit* DateTimePickerDailyFrequency_EndTime;
  QDateEdit* DateTimePickerDuration_StartDate;
  QRadioButton* RadioButtonNoEndDate;
  QRadioButton* RadioButtonEndBy;
  QDateEdit* DateTimePickerDuration_EndDate;
  QPlainTextEdit* MemoDescription;
  QLabel* LabelProblem;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;

 private:
  QWidget* MakeTypeGroup();
  QWidget* MakeFrequencyGroup();
  QWidget* MakeDailyFrequencyGroup();
  QWidget* MakeDurationGroup();
  QSpinBox* MakeCount(const char* Name, int Maximum);
  void ScheduleTypeChange();
  void MonthlyModeChange();
  void DailyFrequencyChange();
  void EndDateChange();
  void RefreshDescription();

  jobs::TScheduleInfo FSchedule;
  QList<QWidget*> FOneTimeControls;    // enabled for "One time"
  QList<QWidget*> FRecurringControls;  // enabled for "Recurring"
  QList<QWidget*> FMonthlyByDay, FMonthlyByWeeks, FEveryControls;
  bool FLoading = false;  // suppresses the summary while controls are set one by one
};

}  // namespace console::gui
