/*
 * Sends an agent's XML table reply as one ODS result set. SendTableResult reads the reply with
 * TTableReplyReader and builds one TColumn per field through ReadColumns. Describe then binds each
 * column, through srv_describe, to storage inside that TColumn. For each record, SetValue writes
 * the value into that storage and sets its length before srv_sendrow, so the columns vector must
 * not grow or move once described. Every ODS failure becomes ETableResultError through Check, and
 * rows already sent stay sent. InfoReplyText, ReplyDateTime and CutText are helpers for reply
 * text, dates and length limits.
 */
#include "xproc/TableResult.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "agent/reply/reader/TableReplyReader.h"
#include "xproc/Messages.h"

namespace xproc {
namespace {

// Used only by the static_assert in ReplyDateTime: 86,400,000 * 3 / 10 must equal 300 * 86,400 =
// 25,920,000 ticks.
constexpr int64_t kMillisecondsPerDay = 86400000;
constexpr uint32_t kTicksPerDay = 300 * 86400;  // datetime counts 1/300 s
constexpr DBDATETIME kZeroDateTime{-2, 0};      // 30 December 1899, counted from 1 January 1900

// One result column: its name, type and width from the reply field, plus the storage srv_describe
// is given for the current row.
struct TColumn {
  std::string Name;
  reply::TFieldType Type = reply::TFieldType::Char;
  int Size = kMaxCharSize;
  // A value of 0 is taken as a failed srv_describe (Check in Describe).
  int Number = 0;  // as srv_describe numbered it
  // The current row's value; srv_describe points the column here.
  DBINT IntValue = 0;
  DBDATETIME DateValue{};
  // For char columns SetValue repoints the column at this string's data on every row, because
  // assigning a new value may move its buffer.
  std::string TextValue;
};

// Days from 1 January 1970 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void Check(bool ok) {
  if (!ok) throw ETableResultError(msg::kResultSetFailed);
}

// The nullable SRVINTN and SRVDATETIMN types let a length of 0 send NULL. A char column is
// described with source length 0, and its real length is set per row by srv_setcollen.
void Describe(SRV_PROC* srvproc, TColumn& column) {
  auto* name = const_cast<DBCHAR*>(column.Name.c_str());
  const int nameLength = static_cast<int>(column.Name.size());
  switch (column.Type) {
    case reply::TFieldType::Int:
      column.Number = srv_describe(srvproc, 0, name, nameLength, SRVINTN, sizeof(DBINT), SRVINT4, sizeof(DBINT),
                                   &column.IntValue);
      break;
    case reply::TFieldType::DateTime:
      column.Number = srv_describe(srvproc, 0, name, nameLength, SRVDATETIMN, sizeof(DBDATETIME), SRVDATETIME,
                                   sizeof(DBDATETIME), &column.DateValue);
      break;
    case reply::TFieldType::Char:
      column.Number = srv_describe(srvproc, 0, name, nameLength, SRVBIGVARCHAR, column.Size, SRVBIGVARCHAR, 0,
                                   column.TextValue.data());
      break;
  }
  Check(column.Number != 0);
}

// Points the column at the record's value; a null record (none) makes it NULL.
void SetValue(SRV_PROC* srvproc, TColumn& column, pugi::xml_node record) {
  // A null record reads as empty text; the length of 0 passed at the end then makes every column
  // NULL.
  const std::string text = record ? record.child(column.Name.c_str()).text().get() : "";
  int length = 0;
  switch (column.Type) {
    case reply::TFieldType::Int:
      column.IntValue = reply::ReadIntValue(text, column.Name);
      length = sizeof(DBINT);
      break;
    case reply::TFieldType::DateTime:
      column.DateValue = ReplyDateTime(text);
      length = sizeof(DBDATETIME);
      break;
    case reply::TFieldType::Char:
      // Cut to the column width at a UTF-8 boundary, so the set length never exceeds what was
      // described.
      column.TextValue = CutText(text, static_cast<size_t>(column.Size));
      length = static_cast<int>(column.TextValue.size());
      Check(srv_setcoldata(srvproc, column.Number, column.TextValue.data()) == SUCCEED);
      break;
  }
  // Even a present record gives NULL for an empty char value, because its length is 0.
  Check(srv_setcollen(srvproc, column.Number, record ? length : 0) == SUCCEED);
}

std::vector<TColumn> ReadColumns(const reply::TTableReplyReader& Reader) {
  std::vector<TColumn> columns;
  for (const reply::TReplyField& field : Reader.Fields()) {
    TColumn column;
    column.Name = field.Name;
    column.Type = field.Type;
    // Example: a field of Size 12000 becomes an 8000-byte column.
    column.Size = std::min(field.Size, kMaxCharSize);  // no char column is wider than 8000
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace

// Backs up from MaxBytes while the byte there is a continuation byte (10xxxxxx). Example:
// "h\xC3\xA9" with MaxBytes 2: Text[2] is 0xA9, so end moves to 1 and the result is "h".
std::string CutText(const std::string& Text, size_t MaxBytes) {
  if (Text.size() <= MaxBytes) return Text;
  size_t end = MaxBytes;
  while (end > 0 && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) --end;
  return Text.substr(0, end);
}

// Result is days since 1 January 1900 plus ticks of 1/300 s. Milliseconds is the time of day.
// Example: 12:00:00.000 is 43,200,000 ms, giving (129,600,000+5)/10 = 12,960,000 ticks.
DBDATETIME ReplyDateTime(const std::string& Text) {
  const std::optional<reply::TReplyDateTime> read = reply::ReadDateTimeValue(Text);
  if (!read) return kZeroDateTime;
  int64_t days = DaysFromCivil(read->Year, read->Month, read->Day) - DaysFromCivil(1900, 1, 1);
  const int64_t ms = read->Milliseconds;
  // Rounds half up: 1 ms gives 0 ticks, 2 ms gives 1. For 23:59:59.999, 86,399,999 ms gives
  // 25,920,000 ticks, a full day.
  uint32_t ticks = static_cast<uint32_t>((ms * 3 + 5) / 10);  // to the nearest 1/300 s
  if (ticks >= kTicksPerDay) {  // 23:59:59.999 rounds into the next day, as datetime does
    ticks -= kTicksPerDay;
    ++days;
  }
  static_assert(kMillisecondsPerDay * 3 / 10 == kTicksPerDay);
  return DBDATETIME{static_cast<DBINT>(days), ticks};
}

// Requires the root "Info" and a field named exactly "returninfo". The records' values are joined
// with no separator, and any ETableReplyError gives "".
std::string InfoReplyText(const std::string& ReplyText) {
  try {
    const reply::TTableReplyReader reader(ReplyText);
    if (reader.RootName() != "Info") return {};
    const auto field = std::find_if(reader.Fields().begin(), reader.Fields().end(),
                                    [](const reply::TReplyField& Field) { return Field.Name == "returninfo"; });
    if (field == reader.Fields().end()) return {};
    std::string text;
    for (pugi::xml_node record : reader.Records()) text += reply::TTableReplyReader::ValueText(record, *field);
    return text;
  } catch (const reply::ETableReplyError&) {
    return {};
  }
}

int SendTableResult(SRV_PROC* srvproc, const std::string& ReplyText) {
  const reply::TTableReplyReader reader(ReplyText);
  std::vector<TColumn> columns = ReadColumns(reader);
  // With no fields nothing is described or sent, and 0 rows are reported.
  if (columns.empty()) return 0;  // nothing to describe, so no result set
  for (TColumn& column : columns) Describe(srvproc, column);  // the vector no longer moves

  int rows = 0;
  // Shared by the records and by the single NULL row, so both set every column and count the row
  // the same way.
  auto sendRow = [&](pugi::xml_node record) {
    for (TColumn& column : columns) SetValue(srvproc, column, record);
    Check(srv_sendrow(srvproc) == SUCCEED);
    ++rows;
  };
  for (pugi::xml_node record : reader.Records()) sendRow(record);
  if (rows == 0) sendRow(pugi::xml_node());  // the console skips a row whose id is empty
  return rows;
}

}  // namespace xproc
