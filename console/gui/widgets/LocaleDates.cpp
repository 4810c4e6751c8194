#include "console/gui/widgets/LocaleDates.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace console::gui {
namespace {

constexpr double kMillisecondsPerDay = 86400000.0;

QString ShortDateText(const QDate& Date) { return QLocale().toString(Date, QLocale::ShortFormat); }

// The long time format without its time zone ("t"), which a day number does not carry.
QString LongTimeText(const QTime& Time) {
  static const QRegularExpression zone(QStringLiteral("\\s*t+"));
  QString format = QLocale().timeFormat(QLocale::LongFormat);
  format.remove(zone);
  return QLocale().toString(Time, format.trimmed());
}

}  // namespace

QDateTime DayNumberToDateTime(double Value) {
  const double days = std::floor(Value);
  const auto msecs = static_cast<int>(std::lround((Value - days) * kMillisecondsPerDay));
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
  return QDateTime(date, QTime(0, 0).addMSecs(std::min(msecs, 86399999)));
}

QString DateTimeText(const QDateTime& Moment) {
  return ShortDateText(Moment.date()) + QLatin1Char(' ') + LongTimeText(Moment.time());
}

QString FormatDayNumber(double Value) { return Value == 0 ? QString() : DateTimeText(DayNumberToDateTime(Value)); }

jobs::TDateTimeFormats LocaleFormats() {
  jobs::TDateTimeFormats formats;
  formats.ShortDate = [](double V) { return ShortDateText(DayNumberToDateTime(V).date()).toStdString(); };
  formats.LongTime = [](double V) { return LongTimeText(DayNumberToDateTime(V).time()).toStdString(); };
  return formats;
}

}  // namespace console::gui
