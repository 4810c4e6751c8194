/*
 * Parses a table reply once and keeps the root, the Data node and the typed fields. Records and
 * their values are read later from the kept document, so the returned nodes are valid only while
 * the reader lives. The value conversions shared by both readers sit here too. An int must be all
 * decimal text, and a date is read by fixed positions and checked against the calendar.
 */
#include "agent/reply/reader/TableReplyReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "agent/reply/reader/Messages.h"

namespace reply {

namespace {

// Characters [From, From + Count) of Text (1-based) as a non-negative number; -1 otherwise.
int NumberAt(const std::string& Text, size_t From, size_t Count) {
  // From is 1-based: NumberAt("2008-01-15", 9, 2) needs 10 characters and reads 15; a shorter text
  // gives -1.
  if (Text.size() < From - 1 + Count) return -1;
  int value = 0;
  for (size_t i = From - 1; i < From - 1 + Count; ++i) {
    // Any non-digit, a sign included, gives -1.
    if (Text[i] < '0' || Text[i] > '9') return -1;
    value = value * 10 + (Text[i] - '0');
  }
  return value;
}

bool ValidDate(int Year, int Month, int Day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Year < 1 || Month < 1 || Month > 12 || Day < 1) return false;
  // Gregorian rule: 2000 is a leap year, 1900 is not, so "1900-02-29" is refused.
  const bool leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Day <= kDays[Month - 1] + (Month == 2 && leap ? 1 : 0);
}

bool ReadFieldType(const std::string& Name, TFieldType& Type) {
  std::string lower;
  for (char c : Name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (TFieldType t : {TFieldType::Int, TFieldType::Char, TFieldType::DateTime})
    if (lower == FieldTypeName(t)) {
      Type = t;
      return true;
    }
  return false;
}

}  // namespace

const char* FieldTypeName(TFieldType Type) {
  switch (Type) {
    case TFieldType::Int:
      return "int";
    case TFieldType::DateTime:
      return "datetime";
    case TFieldType::Char:
      break;
  }
  return "char";
}

TTableReplyReader::TTableReplyReader(const std::string& Text) {
  // Without line-end normalisation: a report's CR LF line breaks are the writer's own text.
  constexpr unsigned kFlags = (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_eol;
  const pugi::xml_parse_result parsed = FXml.load_buffer(Text.data(), Text.size(), kFlags, pugi::encoding_utf8);
  if (!parsed) throw ETableReplyError(msg::kReplyNotXml + std::string(parsed.description()));
  FRoot = FXml.document_element();
  const pugi::xml_node structure = FRoot.child("Structure");
  FData = FRoot.child("Data");
  if (!structure) throw ETableReplyError(msg::kReplyNoStructure);
  if (!FData) throw ETableReplyError(msg::kReplyNoData);
  int position = 0;
  for (pugi::xml_node field : structure.children("Field")) {
    // position counts every Field, so one of unknown type still uses one of the 20 places.
    if (++position > kMaxReplyColumns) break;
    TReplyField column;
    if (!ReadFieldType(field.attribute("Type").value(), column.Type)) continue;  // an undescribed column
    column.Name = field.attribute("Name").value();
    // A width that is no positive number is taken as absent.
    if (const int size = field.attribute("Size").as_int(); size > 0) column.Size = size;
    FFields.push_back(std::move(column));
  }
}

std::vector<pugi::xml_node> TTableReplyReader::Records() const {
  std::vector<pugi::xml_node> records;
  for (pugi::xml_node record : FData.children("Record")) records.push_back(record);
  return records;
}

std::string TTableReplyReader::ValueText(pugi::xml_node Record, const TReplyField& Field) {
  // A missing child is an empty node whose text is "".
  return Record.child(Field.Name.c_str()).text().get();
}

std::int32_t ReadIntValue(const std::string& Text, const std::string& Column) {
  if (Text.empty()) return 0;
  std::int32_t value = 0;
  const char* end = Text.data() + Text.size();
  const auto [ptr, ec] = std::from_chars(Text.data(), end, value);
  // Trailing text such as "1.5" fails the ptr check; "9999999999" fails as out of range.
  if (ec != std::errc() || ptr != end) throw ETableReplyError(msg::kReplyNotInteger + Column);
  return value;
}

std::optional<TReplyDateTime> ReadDateTimeValue(const std::string& Text) {
  TReplyDateTime value{NumberAt(Text, 1, 4), NumberAt(Text, 6, 2), NumberAt(Text, 9, 2), 0};
  if (!ValidDate(value.Year, value.Month, value.Day)) return std::nullopt;
  // A text of 16 characters or fewer is the date at midnight, e.g. "2008-01-15T13:45".
  if (Text.size() <= 16) return value;
  const int hour = NumberAt(Text, 12, 2), minute = NumberAt(Text, 15, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  const int second = std::max(NumberAt(Text, 18, 2), 0), ms = std::max(NumberAt(Text, 21, 3), 0);
  if (second > 59) return std::nullopt;
  // 13:45:10.123 gives ((13*60+45)*60+10)*1000+123 = 49510123 milliseconds.
  value.Milliseconds = ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
  return value;
}

}  // namespace reply
