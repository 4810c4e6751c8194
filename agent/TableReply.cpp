/*
 * Writes and reads the agent's table replies. Each is an XML document whose root holds a Structure
 * of Field definitions and a Data of Records, with one child element per field in each record.
 * Writers call StartTableReply, then AddField, AddRecord and AddValue, and SaveTableReply
 * serialises the result. ReadTableReply parses such text back and converts each value by its
 * field's type; date-times are day numbers plus a fraction of a day.
 */
#include "agent/TableReply.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "agent/Messages.h"
#include "jobs/DayNumber.h"

namespace agent {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
constexpr std::int64_t kMillisecondsPerDay = 86400000;

pugi::xml_node Child(pugi::xml_node Root, const char* Name) {
  pugi::xml_node node = Root.child(Name);
  // Reuses an existing Structure or Data child, so fields and records added after StartTableReply
  // land in the one container.
  return node ? node : Root.append_child(Name);
}

// Characters [From, From + Count) of Text (1-based) as a non-negative number; -1 otherwise.
int NumberAt(const std::string& Text, size_t From, size_t Count) {
  // From is 1-based: for Text "ab12", From 3 and Count 2 read 12. A text that is too short, or any
  // non-digit, gives -1.
  if (Text.size() < From - 1 + Count) return -1;
  int value = 0;
  for (size_t i = From - 1; i < From - 1 + Count; ++i) {
    if (Text[i] < '0' || Text[i] > '9') return -1;
    value = value * 10 + (Text[i] - '0');
  }
  return value;
}

bool SameTextNoCase(const std::string& A, const char* B) {
  size_t i = 0;
  for (; i < A.size() && B[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  // Equal only when both strings end together: "Int" matches "INT", but "Integer" does not match
  // "int".
  return i == A.size() && !B[i];
}

bool ReadFieldType(const std::string& Name, TFieldType* Type) {
  for (TFieldType t : {TFieldType::Int, TFieldType::Char, TFieldType::DateTime})
    if (SameTextNoCase(Name, FieldTypeName(t))) {
      *Type = t;
      return true;
    }
  return false;
}

std::int32_t ReadIntValue(const std::string& Text, const std::string& Column) {
  if (Text.empty()) return 0;
  std::int32_t value = 0;
  const char* end = Text.data() + Text.size();
  const auto [ptr, ec] = std::from_chars(Text.data(), end, value);
  // Trailing characters or a value outside int32 both fail and name the column; an empty text
  // reads as 0.
  if (ec != std::errc() || ptr != end) throw ETableReplyError(msg::kReplyNotInteger + Column);
  return value;
}

// The first Count UTF-8 characters of Text (a cut never splits a character).
std::string FirstCharacters(const std::string& Text, int Count) {
  size_t bytes = 0;
  // Each step takes a lead byte and then skips continuation bytes (10xxxxxx). For bytes C3 A9 61
  // with Count 1, bytes ends at 2, so the two-byte character stays whole. A Count of zero or less
  // gives an empty string.
  for (int taken = 0; bytes < Text.size() && taken < Count; ++taken) {
    ++bytes;
    while (bytes < Text.size() && (static_cast<unsigned char>(Text[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return Text.substr(0, bytes);
}

}  // namespace

pugi::xml_node StartTableReply(pugi::xml_document& Xml, const char* RootName) {
  // Clears any earlier content first, so one document holds one reply at a time.
  Xml.reset();
  pugi::xml_node root = Xml.append_child(RootName);
  root.append_child("Structure");
  root.append_child("Data");
  return root;
}

void WriteFieldDefinition(pugi::xml_node Field, const std::string& Name, const std::string& TypeName, int Size) {
  Field.append_attribute("Name") = Name.c_str();
  Field.append_attribute("Type") = TypeName.c_str();
  // Size is written only when positive; the reader treats a missing Size and a non-positive one
  // alike.
  if (Size > 0) Field.append_attribute("Size") = Size;
}

void AddField(pugi::xml_node Root, const std::string& Name, TFieldType Type, int Size) {
  WriteFieldDefinition(Child(Root, "Structure").append_child("Field"), Name, FieldTypeName(Type), Size);
}

pugi::xml_node AddRecord(pugi::xml_node Root) { return Child(Root, "Data").append_child("Record"); }

void AddValue(pugi::xml_node Record, const std::string& Name, const std::string& Text) {
  Record.append_child(Name.c_str()).text().set(Text.c_str());
}

const char* FieldTypeName(TFieldType Type) {
  switch (Type) {
    case TFieldType::Int:
      return "int";
    case TFieldType::DateTime:
      return "datetime";
    case TFieldType::Char:
      break;
  }
  // Char, and any value outside the enum, gives "char".
  return "char";
}

std::string DateTimeText(jobs::TDateTime Value) {
  double day = std::floor(Value);
  // The day's fraction is rounded to whole milliseconds; one that rounds up to a full day rolls
  // over to midnight of the next day. For example, 0.5 gives 43200000 ms, which prints
  // T12:00:00.000Z.
  std::int64_t ms = std::llround((Value - day) * kMillisecondsPerDay);
  if (ms >= kMillisecondsPerDay) {
    day += 1;
    ms = 0;
  }
  const jobs::TCivilDateTime date = jobs::DayNumberToCivil(day);
  char text[40];
  // An exact midnight prints as a date only; any other time adds the time of day, milliseconds and
  // Z.
  if (ms == 0) {
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d", date.Year, date.Month, date.Day);
  } else {
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", date.Year, date.Month, date.Day,
                  static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
  }
  return text;
}

std::string FloatText(double Value) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, Value);
  // to_chars with no precision gives the shortest text that reads back as the same double; on
  // failure the reply says "0".
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

std::string SaveTableReply(const pugi::xml_document& Xml, TReplyLayout Layout) {
  std::ostringstream out;
  out << kDeclaration;
  if (Layout == TReplyLayout::Readable) out << "\n";
  // Readable adds a line break after the declaration and two-space indentation; any other layout
  // is written raw on one line.
  const unsigned flags = pugi::format_no_declaration | (Layout == TReplyLayout::Readable ? pugi::format_indent : pugi::format_raw);
  Xml.save(out, "  ", flags, pugi::encoding_utf8);
  return out.str();
}

jobs::TDateTime ReadDateTimeText(const std::string& Text) {
  const int year = NumberAt(Text, 1, 4), month = NumberAt(Text, 6, 2), day = NumberAt(Text, 9, 2);
  double value = 0;
  // An unreadable or invalid date reads as 0 rather than throwing, unlike an Int value.
  if (year < 0 || month < 0 || day < 0 || !jobs::CivilToDayNumber(year, month, day, &value)) return 0;
  // A text of 16 characters or fewer keeps only the date, so "YYYY-MM-DDTHH:MM" reads as that
  // day's midnight.
  if (Text.size() <= 16) return value;
  const int hour = NumberAt(Text, 12, 2), minute = NumberAt(Text, 15, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return 0;
  // Seconds and milliseconds may be missing or non-digit and then count as 0. For hour 12, minute
  // 30, second 15 and ms 250, the time is 45015250 ms, added as 45015250/86400000 of a day.
  const int second = std::max(NumberAt(Text, 18, 2), 0), ms = std::max(NumberAt(Text, 21, 3), 0);
  if (second > 59) return 0;
  const std::int64_t time = ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
  return value + static_cast<double>(time) / kMillisecondsPerDay;
}

double ReadFloatText(const std::string& Text) { return jobs::StrToFloatAnyDecimal(Text); }

TReplyTable ReadTableReply(const std::string& Text) {
  pugi::xml_document xml;
  // parse_ws_pcdata_single keeps a value that is only whitespace, so a Char value made of spaces
  // survives.
  const pugi::xml_parse_result parsed = xml.load_buffer(Text.data(), Text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
  if (!parsed) throw ETableReplyError(msg::kReplyNotXml + std::string(parsed.description()));
  const pugi::xml_node root = xml.document_element();
  const pugi::xml_node structure = root.child("Structure");
  const pugi::xml_node data = root.child("Data");
  if (!structure) throw ETableReplyError(msg::kReplyNoStructure);
  if (!data) throw ETableReplyError(msg::kReplyNoData);

  TReplyTable table;
  table.RootName = root.name();
  int position = 0;
  for (pugi::xml_node field : structure.children("Field")) {
    // Only the first kMaxReplyColumns Field elements are looked at, and fields later skipped for
    // an unknown type count toward that limit.
    if (++position > kMaxReplyColumns) break;
    TReplyField column;
    if (!ReadFieldType(field.attribute("Type").value(), &column.Type)) continue;  // an undescribed column
    column.Name = field.attribute("Name").value();
    // A width that is no positive number is taken as absent.
    if (const int size = field.attribute("Size").as_int(); size > 0) column.Size = size;
    table.Fields.push_back(column);
  }
  for (pugi::xml_node record : data.children("Record")) {
    std::vector<TReplyValue> row;
    for (const TReplyField& column : table.Fields) {
      // A record that lacks a field's element reads as empty text, which gives 0 for Int and
      // DateTime and "" for Char.
      const std::string text = record.child(column.Name.c_str()).text().get();
      switch (column.Type) {
        case TFieldType::Int:
          row.emplace_back(ReadIntValue(text, column.Name));
          break;
        case TFieldType::DateTime:
          row.emplace_back(ReadDateTimeText(text));
          break;
        case TFieldType::Char:
          // A Char value is cut to column.Size characters.
          row.emplace_back(FirstCharacters(text, column.Size));
          break;
      }
    }
    table.Records.push_back(std::move(row));
  }
  return table;
}

}  // namespace agent
