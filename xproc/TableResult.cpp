#include "xproc/TableResult.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdint>
#include <vector>

#include "xproc/Messages.h"

namespace xproc {
namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;
constexpr uint32_t kTicksPerDay = 300 * 86400;  // datetime counts 1/300 s
constexpr DBDATETIME kZeroDateTime{-2, 0};      // 30 December 1899, counted from 1 January 1900

enum class TColumnType { Int, Char, DateTime };

struct TColumn {
  std::string Name;
  TColumnType Type = TColumnType::Char;
  int Size = kMaxCharSize;
  int Number = 0;  // as srv_describe numbered it
  // The current row's value; srv_describe points the column here.
  DBINT IntValue = 0;
  DBDATETIME DateValue{};
  std::string TextValue;
};

bool ReadColumnType(const std::string& name, TColumnType& type) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "int") type = TColumnType::Int;
  else if (lower == "char") type = TColumnType::Char;
  else if (lower == "datetime") type = TColumnType::DateTime;
  else return false;
  return true;
}

// Characters [from, from + count) of text (1-based) as a number; -1 when they are not digits.
int NumberAt(const std::string& text, size_t from, size_t count) {
  if (text.size() < from - 1 + count) return -1;
  int value = 0;
  for (size_t i = from - 1; i < from - 1 + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1 January 1970 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool ValidDate(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

DBINT ReadIntValue(const std::string& text, const std::string& column) {
  if (text.empty()) return 0;
  DBINT value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) throw ETableResultError(msg::kReplyNotInteger + column);
  return value;
}

void Check(bool ok) {
  if (!ok) throw ETableResultError(msg::kResultSetFailed);
}

void Describe(SRV_PROC* srvproc, TColumn& column) {
  auto* name = const_cast<DBCHAR*>(column.Name.c_str());
  const int nameLength = static_cast<int>(column.Name.size());
  switch (column.Type) {
    case TColumnType::Int:
      column.Number = srv_describe(srvproc, 0, name, nameLength, SRVINTN, sizeof(DBINT), SRVINT4, sizeof(DBINT),
                                   &column.IntValue);
      break;
    case TColumnType::DateTime:
      column.Number = srv_describe(srvproc, 0, name, nameLength, SRVDATETIMN, sizeof(DBDATETIME), SRVDATETIME,
                                   sizeof(DBDATETIME), &column.DateValue);
      break;
    case TColumnType::Char:
      column.Number = srv_describe(srvproc, 0, name, nameLength, SRVBIGVARCHAR, column.Size, SRVBIGVARCHAR, 0,
                                   column.TextValue.data());
      break;
  }
  Check(column.Number != 0);
}

// Points the column at the record's value; a null record (none) makes it NULL.
void SetValue(SRV_PROC* srvproc, TColumn& column, pugi::xml_node record) {
  const std::string text = record ? record.child(column.Name.c_str()).text().get() : "";
  int length = 0;
  switch (column.Type) {
    case TColumnType::Int:
      column.IntValue = ReadIntValue(text, column.Name);
      length = sizeof(DBINT);
      break;
    case TColumnType::DateTime:
      column.DateValue = ReplyDateTime(text);
      length = sizeof(DBDATETIME);
      break;
    case TColumnType::Char:
      column.TextValue = CutText(text, static_cast<size_t>(column.Size));
      length = static_cast<int>(column.TextValue.size());
      Check(srv_setcoldata(srvproc, column.Number, column.TextValue.data()) == SUCCEED);
      break;
  }
  Check(srv_setcollen(srvproc, column.Number, record ? length : 0) == SUCCEED);
}

std::vector<TColumn> ReadColumns(pugi::xml_node structure) {
  std::vector<TColumn> columns;
  int position = 0;
  for (pugi::xml_node field : structure.children("Field")) {
    if (++position > kMaxResultColumns) break;
    TColumn column;
    if (!ReadColumnType(field.attribute("Type").value(), column.Type)) continue;  // not described
    column.Name = field.attribute("Name").value();
    // A width that is no positive number counts as absent; no char column is wider than 8000.
    const int size = field.attribute("Size").as_int();
    if (size > 0 && size < kMaxCharSize) column.Size = size;
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace

std::string CutText(const std::string& Text, size_t MaxBytes) {
  if (Text.size() <= MaxBytes) return Text;
  size_t end = MaxBytes;
  while (end > 0 && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) --end;
  return Text.substr(0, end);
}

DBDATETIME ReplyDateTime(const std::string& Text) {
  const int year = NumberAt(Text, 1, 4), month = NumberAt(Text, 6, 2), day = NumberAt(Text, 9, 2);
  if (!ValidDate(year, month, day)) return kZeroDateTime;
  int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1900, 1, 1);
  int64_t ms = 0;
  if (Text.size() > 16) {
    const int hour = NumberAt(Text, 12, 2), minute = NumberAt(Text, 15, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return kZeroDateTime;
    const int second = std::max(NumberAt(Text, 18, 2), 0), milli = std::max(NumberAt(Text, 21, 3), 0);
    if (second > 59) return kZeroDateTime;
    ms = ((hour * 60 + minute) * 60 + second) * 1000LL + milli;
  }
  uint32_t ticks = static_cast<uint32_t>((ms * 3 + 5) / 10);  // to the nearest 1/300 s
  if (ticks >= kTicksPerDay) {  // 23:59:59.999 rounds into the next day, as datetime does
    ticks -= kTicksPerDay;
    ++days;
  }
  static_assert(kMillisecondsPerDay * 3 / 10 == kTicksPerDay);
  return DBDATETIME{static_cast<DBINT>(days), ticks};
}

int SendTableResult(SRV_PROC* srvproc, const std::string& ReplyText) {
  pugi::xml_document xml;
  // The reply's characters are 8-bit whatever its declaration names.
  const pugi::xml_parse_result parsed = xml.load_buffer(ReplyText.data(), ReplyText.size(),
                                                        pugi::parse_default | pugi::parse_ws_pcdata_single,
                                                        pugi::encoding_utf8);
  if (!parsed) throw ETableResultError(msg::kReplyNotXml + std::string(parsed.description()));
  const pugi::xml_node root = xml.document_element();
  const pugi::xml_node structure = root.child("Structure");
  const pugi::xml_node data = root.child("Data");
  if (!structure) throw ETableResultError(msg::kReplyNoStructure);
  if (!data) throw ETableResultError(msg::kReplyNoData);

  std::vector<TColumn> columns = ReadColumns(structure);
  if (columns.empty()) return 0;  // nothing to describe, so no result set
  for (TColumn& column : columns) Describe(srvproc, column);  // the vector no longer moves

  int rows = 0;
  auto sendRow = [&](pugi::xml_node record) {
    for (TColumn& column : columns) SetValue(srvproc, column, record);
    Check(srv_sendrow(srvproc) == SUCCEED);
    ++rows;
  };
  for (pugi::xml_node record : data.children("Record")) sendRow(record);
  if (rows == 0) sendRow(pugi::xml_node());  // the console skips a row whose id is empty
  return rows;
}

}  // namespace xproc
