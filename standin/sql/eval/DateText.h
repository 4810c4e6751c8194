#pragma once
// Dates in text: how the session reads them (SET DATEFORMAT, CONVERT's style) and writes
// them (CONVERT's style), and how it counts weeks (SET DATEFIRST). Datetimes inside the
// engine are milliseconds since 1900-01-01 or the canonical text "YYYY-MM-DD HH:MM:SS.mmm",
// which always reads as year, month, day.
#include <cstdint>
#include <optional>
#include <string>

namespace standin::sql {

struct DateSettings {
  std::string order = "mdy";  // SET DATEFORMAT: mdy, dmy, ymd, ydm, myd or dym
  int first_day = 7;          // SET DATEFIRST: 1 Monday .. 7 Sunday
};

// The settings of the session running on this thread; a session installs its own before
// each batch and call, so functions and conversions read them without a context.
DateSettings& CurrentDateSettings();

enum class DateReading { Ok, NotADate, OutOfRange };

// Reads `text` as a datetime under `order` (a DATEFORMAT order); `ms` gets milliseconds
// since 1900-01-01. OutOfRange: well formed, but no such date (2021-02-30, year 1600).
DateReading ReadDateTime(const std::string& text, const std::string& order, int64_t* ms);

// The order in which CONVERT's `style` writes the day, month and year; nullopt when the
// style has none (month names, ISO forms) and the session's order holds.
std::optional<std::string> StyleOrder(int64_t style);

// As CONVERT(datetime, text[, style]) reads it; throws SqlError 241 (no date) or 242.
int64_t DateTimeFromText(const std::string& text, std::optional<int64_t> style = std::nullopt);

// CONVERT(varchar, datetime, style); throws SqlError 281 for a style it does not know.
std::string DateTimeToText(int64_t ms, int64_t style);

// Milliseconds since 1900-01-01 under the current DATEFORMAT; nullopt when the text is no date.
std::optional<int64_t> ParseDateTime(const std::string& text);
std::string FormatDateTime(int64_t ms);  // the canonical text

}  // namespace standin::sql
