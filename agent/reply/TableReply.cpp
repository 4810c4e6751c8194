/*
 * Builds and reads table replies. Writers call StartTableReply, then AddRecord, AddValue and
 * AddField in any order, since each finds or makes its section under the root. SaveTableReply
 * writes the fixed declaration by hand and then the tree as UTF-8. ReadTableReply leaves parsing
 * to the shared reader and converts each value by its field's type, cutting char text to the
 * field's Size in characters.
 */
#include "agent/reply/TableReply.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "jobs/util/DayNumber.h"

namespace agent {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
constexpr std::int64_t kMillisecondsPerDay = 86400000;

pugi::xml_node Child(pugi::xml_node Root, const char* Name) {
  // Takes the first existing section, or appends one when the root has none.
  pugi::xml_node node = Root.child(Name);
  return node ? node : Root.append_child(Name);
}

// The first Count UTF-8 characters of Text (a cut never splits a character).
std::string FirstCharacters(const std::string& Text, int Count) {
  size_t bytes = 0;
  for (int taken = 0; bytes < Text.size() && taken < Count; ++taken) {
    // The lead byte is always taken, then its continuation bytes; e.g. Count 3 over four two-byte
    // "é" keeps 6 bytes.
    ++bytes;
    while (bytes < Text.size() && (static_cast<unsigned char>(Text[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return Text.substr(0, bytes);
}

}  // namespace

pugi::xml_node StartTableReply(pugi::xml_document& Xml, const char* RootName) {
  Xml.reset();
  pugi::xml_node root = Xml.append_child(RootName);
  root.append_child("Structure");
  root.append_child("Data");
  return root;
}

void WriteFieldDefinition(pugi::xml_node Field, const std::string& Name, const std::string& TypeName, int Size) {
  Field.append_attribute("Name") = Name.c_str();
  Field.append_attribute("Type") = TypeName.c_str();
  if (Size > 0) Field.append_attribute("Size") = Size;
}

void AddField(pugi::xml_node Root, const std::string& Name, TFieldType Type, int Size) {
  WriteFieldDefinition(Child(Root, "Structure").append_child("Field"), Name, FieldTypeName(Type), Size);
}

pugi::xml_node AddRecord(pugi::xml_node Root) { return Child(Root, "Data").append_child("Record"); }

void AddValue(pugi::xml_node Record, const std::string& Name, const std::string& Text) {
  Record.append_child(Name.c_str()).text().set(Text.c_str());
}

std::string DateTimeText(jobs::TDateTime Value) {
  double day = std::floor(Value);
  // The day's fraction in whole milliseconds; e.g. 0.5 gives 43200000, written as 12:00:00.000.
  std::int64_t ms = std::llround((Value - day) * kMillisecondsPerDay);
  // Rounding can reach a full day, e.g. 23:59:59.9996, which is carried into the next date at
  // midnight.
  if (ms >= kMillisecondsPerDay) {
    day += 1;
    ms = 0;
  }
  const jobs::TCivilDateTime date = jobs::DayNumberToCivil(day);
  char text[40];
  // Exact midnight writes the date alone, which reads back as the same day number.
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
  // to_chars without a format gives the shortest text that reads back to the same double.
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

std::string SaveTableReply(const pugi::xml_document& Xml, TReplyLayout Layout) {
  std::ostringstream out;
  out << kDeclaration;
  if (Layout == TReplyLayout::Readable) out << "\n";
  // The declaration is left out here because it was written above; it names UTF-16 while the bytes
  // are UTF-8.
  const unsigned flags = pugi::format_no_declaration | (Layout == TReplyLayout::Readable ? pugi::format_indent : pugi::format_raw);
  Xml.save(out, "  ", flags, pugi::encoding_utf8);
  return out.str();
}

jobs::TDateTime ReadDateTimeText(const std::string& Text) {
  const std::optional<reply::TReplyDateTime> read = reply::ReadDateTimeValue(Text);
  double day = 0;
  if (!read || !jobs::CivilToDayNumber(read->Year, read->Month, read->Day, &day)) return 0;
  // Milliseconds 43200000 add 0.5 of a day.
  return day + static_cast<double>(read->Milliseconds) / kMillisecondsPerDay;
}

double ReadFloatText(const std::string& Text) { return jobs::StrToFloatAnyDecimal(Text); }

TReplyTable ReadTableReply(const std::string& Text) {
  const reply::TTableReplyReader reader(Text);
  TReplyTable table;
  table.RootName = reader.RootName();
  table.Fields = reader.Fields();
  for (pugi::xml_node record : reader.Records()) {
    std::vector<TReplyValue> row;
    for (const TReplyField& column : table.Fields) {
      const std::string text = reply::TTableReplyReader::ValueText(record, column);
      switch (column.Type) {
        case TFieldType::Int:
          row.emplace_back(reply::ReadIntValue(text, column.Name));
          break;
        case TFieldType::DateTime:
          row.emplace_back(ReadDateTimeText(text));
          break;
        case TFieldType::Char:
          // Size counts characters; a field without a Size carries 8000 from the reader.
          row.emplace_back(FirstCharacters(text, column.Size));
          break;
      }
    }
    table.Records.push_back(std::move(row));
  }
  return table;
}

}  // namespace agent
