/*
 * Converts between day numbers and Qt dates and writes them in the user's locale. A day number is
 * a double whose whole part counts days from jobs::kDayNumberEpoch and whose fraction is the part
 * of the day gone by. Text is the locale's short date followed by its long time, without the zone.
 */
#include "console/gui/widgets/LocaleDates.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "jobs/util/DayNumber.h"

namespace console::gui {
namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
// The calendar day of jobs::kDayNumberEpoch as a QDate, the date that day number 0 stands for.
const QDate kDayZero = [] {
  const std::chrono::year_month_day day{jobs::kDayNumberEpoch};
  return QDate(static_cast<int>(day.year()), static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}();

QString ShortDateText(const QDate& Date) { return QLocale().toString(Date, QLocale::ShortFormat); }

// The long time format without its time zone ("t"), which a day number does not carry.
QString LongTimeText(const QTime& Time) {
  static const QRegularExpression zone(QStringLiteral("\\s*t+"));
  // The zone letters are cut out of the locale's own format before it is used. For example,
  // "h:mm:ss AP t" becomes "h:mm:ss AP".
  QString format = QLocale().timeFormat(QLocale::LongFormat);
  format.remove(zone);
  return QLocale().toString(Time, format.trimmed());
}

}  // namespace

QDateTime DayNumberToDateTime(double Value) {
  // floor keeps the time of day positive for negative values. For example, -0.25 gives day -1 and
  // a fraction of 0.75, which is 18:00 on the day before day zero.
  const double days = std::floor(Value);
  const auto msecs = static_cast<int>(std::lround((Value - days) * kMillisecondsPerDay));
  const QDate date = kDayZero.addDays(static_cast<qint64>(days));
  // A fraction that rounds up to a full 86400000 ms would wrap to midnight of the same date. The
  // clamp keeps it at the day's last millisecond instead.
  return QDateTime(date, QTime(0, 0).addMSecs(std::min(msecs, 86399999)));
}

double DayNumberOf(const QDate& Date, const QTime& Time) {
  return static_cast<double>(kDayZero.daysTo(Date)) + Time.msecsSinceStartOfDay() / kMillisecondsPerDay;
}

double DayNumberOf(const QDateTime& Moment) { return DayNumberOf(Moment.date(), Moment.time()); }

QString DateTimeText(const QDateTime& Moment) {
  return ShortDateText(Moment.date()) + QLatin1Char(' ') + LongTimeText(Moment.time());
}

// A day number of exactly 0 is shown as empty text, not as midnight of day zero.
QString FormatDayNumber(double Value) { return Value == 0 ? QString() : DateTimeText(DayNumberToDateTime(Value)); }

jobs::TDateTimeFormats LocaleFormats() {
  jobs::TDateTimeFormats formats;
  formats.ShortDate = [](double V) { return ShortDateText(DayNumberToDateTime(V).date()).toStdString(); };
  formats.LongTime = [](double V) { return LongTimeText(DayNumberToDateTime(V).time()).toStdString(); };
  return formats;
}

}  // namespace console::gui
