#pragma once
// Dates and times as the console shows them: in the user's locale (QLocale(), the system's
// unless set otherwise), a short date and a long time without the time zone, alike in the
// grids, the job names and the schedule descriptions. Day numbers count days from 30 December 1899, as the system
// stores times. Any thread.
#include <QDateTime>
#include <QString>

#include "jobs/model/ScheduleInfo.h"

namespace console::gui {

// Day numbers and Qt's local dates and times, to the millisecond.
QDateTime DayNumberToDateTime(double Value);
double DayNumberOf(const QDate& Date, const QTime& Time = QTime(0, 0));
double DayNumberOf(const QDateTime& Moment);
// The locale's short date, a blank and its long time ("15/12/2026 19:45:00").
QString DateTimeText(const QDateTime& Moment);
// DateTimeText of a day number; empty for 0.
QString FormatDayNumber(double Value);
// The same formats for the texts built outside the windows (schedule descriptions, job names).
jobs::TDateTimeFormats LocaleFormats();

}  // namespace console::gui
