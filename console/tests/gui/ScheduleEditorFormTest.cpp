// The schedule editor: Load -> Store round trips, enabling by kind, the live summary and
// the schedules it refuses before msdb would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <functional>

#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/Seams.h"
#include "console/tests/gui/GuiTestSupport.h"

namespace console::gui {
namespace {

using jobs::TScheduleInfo;

// Dates are whole day numbers and times are fractions of a day: the cases below add 0.75 for
// 18:00, and 8.0 / 24 is 08:00.
constexpr double kMarch1st2008 = 39508;  // day number of 2008-03-01

// The schedule the editor holds right after ResetSchedule.
TScheduleInfo ResetState(TScheduleEditorForm& Form) {
  // Storing right after the reset gives the baseline that every case starts from, so a case only
  // has to change the fields it is about, and the others hold the reset values.
  Form.ResetSchedule();
  TScheduleInfo schedule;
  Form.StoreSchedule(schedule);
  return schedule;
}

// Name labels a failing case in the test output. Change edits a copy of the reset schedule into
// the one to load.
struct TRoundTrip {
  const char* Name;
  std::function<void(TScheduleInfo&)> Change;
};

TEST(ScheduleEditorFormTest, EveryKindAndFrequencyComesBackUnchangedThroughLoadAndStore) {
  // Cases that set no FFrequency, such as "weekly Sunday and Saturday", rely on the reset schedule
  // being weekly.
  const TRoundTrip cases[] = {
      {"agent start", [](TScheduleInfo& S) { S.FKind = jobs::skAgentStart; }},
      {"cpu idle", [](TScheduleInfo& S) { S.FKind = jobs::skCPUIdle; }},
      {"one time", [](TScheduleInfo& S) {
         S.FKind = jobs::skOneTime;
         S.FOneTime = kMarch1st2008 + 0.75;  // 18:00
       }},
      {"daily every 2 hours until an end date", [](TScheduleInfo& S) {
         S.FFrequency = jobs::sfDaily;
         S.FEveryDays = 3;
         S.FOnceADay = false;
         S.FInterval = 2;
         S.FStartTime = 8.0 / 24;
         S.FEndTime = 18.0 / 24;
         S.FStartDate = kMarch1st2008;
         S.FEndDate = kMarch1st2008 + 30;
       }},
      {"weekly Monday and Friday at 22:00", [](TScheduleInfo& S) {
         S.FFrequency = jobs::sfWeekly;
         S.FEveryWeeks = 2;
         // Going by the case names, the week-day mask counts from Sunday in bit 0: 2 is Monday, 32
         // is Friday, and 1 | 64 below is Sunday and Saturday.
         S.FWeekDays = 2 | 32;
         S.FOnceTime = 22.0 / 24;
         S.FStartDate = kMarch1st2008;
       }},
      {"weekly Sunday and Saturday", [](TScheduleInfo& S) { S.FWeekDays = 1 | 64; }},
      {"monthly on day 15", [](TScheduleInfo& S) {
         S.FFrequency = jobs::sfMonthly;
         S.FByDayOfMonth = true;
         S.FDayOfMonth = 15;
         S.FEveryMonths = 3;
       }},
      {"monthly on the last Sunday, every 90 minutes", [](TScheduleInfo& S) {
         S.FFrequency = jobs::sfMonthly;
         S.FByDayOfMonth = false;
         // Going by the case name, order 4 is the last week and day 6 is Sunday, so FWeekDay
         // counts from Monday as 0, unlike the FWeekDays mask.
         S.FWeekOrder = 4;
         S.FWeekDay = 6;
         S.FEveryMonthsRelative = 2;
         S.FOnceADay = false;
         S.FInterval = 90;
         S.FIntervalInMinutes = true;
       }},
  };
  TScheduleEditorForm form;
  // One form serves every case, and ResetState runs before each load so that nothing a previous
  // case set carries over into the next comparison.
  for (const TRoundTrip& c : cases) {
    TScheduleInfo wanted = ResetState(form);
    c.Change(wanted);
    form.LoadSchedule(wanted);
    TScheduleInfo stored;
    form.StoreSchedule(stored);
    // Load followed by Store must give back exactly the loaded schedule, and the summary memo must
    // read as GetDescription does with the locale formats.
    EXPECT_EQ(stored, wanted) << c.Name;
    EXPECT_EQ(form.MemoDescription->toPlainText().toStdString(),
              wanted.GetDescription(LocaleFormats())) << c.Name;
  }
}

TEST(ScheduleEditorFormTest, TheKindDecidesWhatCanBeEditedAndALoadedOneTimeKeepsTheRecurringFields) {
  TScheduleEditorForm form;
  // A reset schedule with an end date seven days after the start must check "End by" and enable
  // its date, while the one-time date stays disabled.
  TScheduleInfo recurring = ResetState(form);
  recurring.FEveryWeeks = 4;
  recurring.FEndDate = recurring.FStartDate + 7;
  form.LoadSchedule(recurring);
  EXPECT_TRUE(form.RadioButtonEndBy->isChecked());
  EXPECT_TRUE(form.DateTimePickerDuration_EndDate->isEnabled());
  EXPECT_FALSE(form.DateTimePickerOneTimeOn->isEnabled());
  EXPECT_FALSE(form.EditDailyFrequency_EveryTime->isEnabled());  // "Occurs once at" chosen

  TScheduleInfo oneTime;
  oneTime.FKind = jobs::skOneTime;
  oneTime.FOneTime = kMarch1st2008;
  // oneTime is default-built rather than reset, so loading it leaves the week count of 4 from the
  // previous load in its disabled spin box.
  form.LoadSchedule(oneTime);
  EXPECT_TRUE(form.DateTimePickerOneTimeOn->isEnabled());
  EXPECT_FALSE(form.EditFrequency_Weekly_NumOfWeeks->isEnabled());
  EXPECT_EQ(form.EditFrequency_Weekly_NumOfWeeks->value(), 4);

  // The combo's index matches the kind's value. CPU idle disables both the one-time and the
  // recurring editors, yet OK and Cancel stay usable.
  form.ComboBoxScheduleType->setCurrentIndex(jobs::skCPUIdle);
  EXPECT_FALSE(form.DateTimePickerOneTimeOn->isEnabled());
  EXPECT_FALSE(form.ComboBoxFrequency->isEnabled());
  EXPECT_FALSE(form.DateTimePickerDuration_StartDate->isEnabled());
  EXPECT_TRUE(form.ButtonOK->isEnabled());
  EXPECT_TRUE(form.ButtonCancel->isEnabled());
  EXPECT_EQ(form.MemoDescription->toPlainText(), "Occurs whenever the CPU becomes idle.");
}

TEST(ScheduleEditorFormTest, TheSummaryFollowsEveryEdit) {
  TScheduleEditorForm form;
  form.ResetSchedule();
  form.ComboBoxFrequency->setCurrentIndex(jobs::sfMonthly);
  // Choosing "by weeks" disables the day-of-month count and enables the week-day combo.
  form.RadioButtonFrequency_Monthly_ByWeeks->setChecked(true);
  EXPECT_FALSE(form.EditFrequency_Monthly_DayOfMonths->isEnabled());
  EXPECT_TRUE(form.ComboBoxFrequency_Monthly_Weeks->isEnabled());
  // Combo index 4 becomes FWeekDay 4, which the summary writes as Friday. This is the same
  // Monday-first count as the last-Sunday case above.
  form.ComboBoxFrequency_Monthly_Weeks->setCurrentIndex(4);
  EXPECT_EQ(form.CurrentSchedule().FWeekDay, 4);
  EXPECT_EQ(form.MemoDescription->toPlainText().toStdString(),
            form.CurrentSchedule().GetDescription(LocaleFormats()));
  EXPECT_TRUE(form.MemoDescription->toPlainText().contains("Friday"));
}

// Edits the count as a person would: select all, then type Keys (empty: just delete).
void TypeInto(QSpinBox* Count, const QString& Keys) {
  // The focus and the select-all make the Delete key empty the whole field, so Keys replace the
  // old value instead of being inserted into it.
  Count->setFocus();
  Count->selectAll();
  QTest::keyClick(Count, Qt::Key_Delete);
  if (!Keys.isEmpty()) QTest::keyClicks(Count, Keys);
}

TEST(ScheduleEditorFormTest, SchedulesThatMsdbWouldRefuseKeepOkDisabledWithAReasonAndNoMessageBox) {
  TScheduleEditorForm form;
  // The form is shown so that isVisible can tell whether a click on OK closed it. A click on a
  // disabled OK must leave it open.
  form.show();
  // This counts the message boxes answered so far. The check at the end proves that no refusal
  // raised one.
  const int boxesBefore = static_cast<int>(AnsweredTexts().size());
  const auto expectRefused = [&](const char* Why, const char* Reason) {
    EXPECT_FALSE(form.ButtonOK->isEnabled()) << Why;
    EXPECT_TRUE(form.LabelProblem->text().contains(Reason)) << Why << ": " << form.LabelProblem->text().toStdString();
    QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible()) << Why;
  };
  const auto expectAccepted = [&](const char* Why) {
    EXPECT_TRUE(form.ButtonOK->isEnabled()) << Why;
    EXPECT_TRUE(form.LabelProblem->text().isEmpty()) << Why;
  };

  form.ResetSchedule();  // weekly, Monday to Friday
  // Unchecking all seven boxes leaves the mask at 0. The reason label names the missing day, and
  // OK stays disabled.
  for (QCheckBox* day : form.cbDayOfWeek) day->setChecked(false);
  EXPECT_EQ(form.CurrentSchedule().FWeekDays, 0);  // the summary still shows the mask
  expectRefused("no week day", "day of the week");
  // Going by "Sunday only", index 6 of cbDayOfWeek is Sunday, so these boxes start from Monday,
  // unlike the bits of the mask.
  form.cbDayOfWeek[6]->setChecked(true);
  expectAccepted("Sunday only");

  TypeInto(form.EditFrequency_Weekly_NumOfWeeks, "");
  EXPECT_EQ(form.EditFrequency_Weekly_NumOfWeeks->text(), "") << "cleared";
  expectRefused("cleared week count", "Recur every");
  TypeInto(form.EditFrequency_Weekly_NumOfWeeks, "0");
  expectRefused("zero weeks", "from 1 to 99");
  // The spin box rejects the letter, so the field that Delete emptied stays empty.
  TypeInto(form.EditFrequency_Weekly_NumOfWeeks, "x");  // not a number: nothing typed
  EXPECT_EQ(form.EditFrequency_Weekly_NumOfWeeks->text(), "") << "a letter";
  TypeInto(form.EditFrequency_Weekly_NumOfWeeks, "12");
  expectAccepted("twelve weeks");
  EXPECT_EQ(form.CurrentSchedule().FEveryWeeks, 12);  // the number shown is the number stored

  form.RadioButtonDailyFrequency_Every->setChecked(true);
  // The unit is hours, so after the 3 a further 0 would make 30, above 24. The spin box keeps 3,
  // and the schedule stores 3.
  TypeInto(form.EditDailyFrequency_EveryTime, "30");  // more than 24 hours: the 0 is refused
  EXPECT_EQ(form.EditDailyFrequency_EveryTime->text(), "3");
  EXPECT_EQ(form.CurrentSchedule().FInterval, 3);
  // Going by the next check, unit index 1 is minutes, where 30 is accepted.
  form.ComboBoxDailyFrequency_EveryTimeUnit->setCurrentIndex(1);
  TypeInto(form.EditDailyFrequency_EveryTime, "30");
  expectAccepted("30 minutes");
  form.DateTimePickerDailyFrequency_EndTime->setTime(QTime(0, 0, 0));
  form.DateTimePickerDailyFrequency_StartTime->setTime(QTime(6, 0, 0));
  // A daily window from 06:00 to 00:00 ends before it starts, and 06:00 to 06:00 has no length.
  // Both are refused with an end-time reason.
  expectRefused("window ends before it starts", "end time");
  form.DateTimePickerDailyFrequency_EndTime->setTime(QTime(6, 0, 0));
  expectRefused("window of no length", "end time");
  form.DateTimePickerDailyFrequency_EndTime->setTime(QTime(20, 0, 0));

  form.RadioButtonEndBy->setChecked(true);
  form.DateTimePickerDuration_EndDate->setDate(form.DateTimePickerDuration_StartDate->date().addDays(-1));
  expectRefused("end date before start", "end date");
  // The end date still lies a day before the start, but an agent-start schedule uses no dates, so
  // the same dates are now accepted.
  form.ComboBoxScheduleType->setCurrentIndex(jobs::skAgentStart);  // the dates do not apply
  expectAccepted("agent start");

  EXPECT_EQ(static_cast<int>(AnsweredTexts().size()), boxesBefore);
  // OK is enabled now, so the click accepts the dialog.
  QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

// A time is typed as a user types it: a click into the field, anywhere in it, and the
// digits "023000". Keys reach the field only in the active window, as on a desktop.
TEST(ScheduleEditorFormTest, DigitsTypedIntoATimeFieldAfterAClickSetTheTime) {
  TScheduleEditorForm form;
  form.show();
  // Keys typed with QTest reach the field only once this window is the active one, so the test
  // waits for that before it types.
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTimeEdit& time = *form.DateTimePickerDailyFrequency_OccursTime;
  ASSERT_TRUE(time.isEnabled());
  // The time edit's own line edit receives the click, and its cursor position decides which
  // section is selected.
  QLineEdit& line = *time.findChild<QLineEdit*>();
  // Clicked on the hours, after the field had the focus with its cursor elsewhere.
  time.setFocus();
  // The cursor is moved to the end first, so the hour section is selected only because of the
  // click that follows.
  line.setCursorPosition(line.text().size());
  // The point lies one digit's width plus 3 pixels from the left edge, half-way down, which is
  // inside the hour digits.
  QTest::mouseClick(&line, Qt::LeftButton, {}, QPoint(line.fontMetrics().horizontalAdvance(QStringLiteral("0")) + 3,
                                                      line.height() / 2));
  QApplication::processEvents();  // the section is selected once the click has ended
  EXPECT_EQ(time.currentSection(), QDateTimeEdit::HourSection);
  // Two digits fill a section and move on to the next, so "023000" becomes 02, 30 and 00.
  QTest::keyClicks(&time, QStringLiteral("023000"));
  EXPECT_EQ(time.time(), QTime(2, 30, 0));
  // Reached with Tab from the field before it: the hours are selected as well.
  time.setTime(QTime(0, 0));
  form.RadioButtonDailyFrequency_Once->setFocus();
  // Tab from the "Occurs once" radio button lands on the time field next in the tab order, and the
  // hours must be selected there as well.
  QTest::keyClick(form.RadioButtonDailyFrequency_Once, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), &time);
  QTest::keyClicks(&time, QStringLiteral("231500"));
  EXPECT_EQ(time.time(), QTime(23, 15, 0));
  testing::SaveScreenshot(form, QStringLiteral("schedule-editor-typed-time"));
  // The summary must follow the typed time.
  EXPECT_TRUE(form.MemoDescription->toPlainText().contains(QStringLiteral("23:15"))) << form.MemoDescription->toPlainText().toStdString();
}

}  // namespace
}  // namespace console::gui
