#pragma once
// The table reply: the one document shape of every structured answer of the agent. A root
// (named by its writer: "Table", "Activity", "FileList", "DriveList", "Info") holds a
// "Structure" of "Field" elements (Name, Type "int"/"char"/"datetime", optional Size) and a
// "Data" of "Record" elements, one child per column named like it. Layout in FORMAT.md.
//
// Writers build a pugixml document with the helpers below and turn it into reply text with
// SaveTableReply. ReadTableReply reads a reply as the extended procedure turns it into a
// result set: its first 20 columns, char values cut to their Size (8000 when absent).
// Pure functions; any thread. Reading errors: ETableReplyError. The reading itself is shared
// with the extended procedure (agent/reply/TableReplyReader.h).
#include <pugixml.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "agent/reply/reader/TableReplyReader.h"
#include "jobs/util/SystemHelpers.h"

namespace agent {

using reply::ETableReplyError;
using reply::TFieldType;
using reply::kMaxReplyColumns;
using reply::kDefaultCharSize;
using reply::FieldTypeName;  // "int", "char", "datetime"

// ---- writing ---------------------------------------------------------------------------------

// Clears Xml and gives it the root RootName with empty "Structure" and "Data"; returns the root.
pugi::xml_node StartTableReply(pugi::xml_document& Xml, const char* RootName);

// Writes "Name" and "Type" on a "Field" node, and "Size" when Size is above 0.
void WriteFieldDefinition(pugi::xml_node Field, const std::string& Name, const std::string& TypeName, int Size);
// Appends a "Field" to the root's "Structure".
void AddField(pugi::xml_node Root, const std::string& Name, TFieldType Type, int Size = 0);
// Appends an empty "Record" to the root's "Data" and returns it.
pugi::xml_node AddRecord(pugi::xml_node Root);
// Appends <Name>Text</Name> to a record.
void AddValue(pugi::xml_node Record, const std::string& Name, const std::string& Text);

// Value texts. DateTimeText: "yyyy-mm-ddThh:nn:ss.zzzZ", or "yyyy-mm-dd" at midnight; the
// time is written as it is (local time, despite the letter). FloatText: shortest exact form
// with "." as decimal mark whatever the locale.
std::string DateTimeText(jobs::TDateTime Value);
std::string FloatText(double Value);

enum class TReplyLayout { Compact, Readable };
// The reply text: the declaration (version "1.0", encoding "UTF-16") and the root, 8-bit
// (UTF-8) characters as every reader of a reply takes them.
std::string SaveTableReply(const pugi::xml_document& Xml, TReplyLayout Layout);

// ---- reading ---------------------------------------------------------------------------------

// The date text of a reply by position (year 1-4, month 6-7, day 9-10, and for a text longer
// than 16 characters hour 12-13, minute 15-16, second 18-19, millisecond 21-23; second and
// millisecond 0 when not numbers); 0 for a text that cannot be read.
jobs::TDateTime ReadDateTimeText(const std::string& Text);
// A number of a char column, written with "." or ",". Throws jobs::HelperError.
double ReadFloatText(const std::string& Text);

using reply::TReplyField;

// int: the integer; datetime: the day number; char: the text.
using TReplyValue = std::variant<std::int32_t, jobs::TDateTime, std::string>;

struct TReplyTable {
  std::string RootName;
  std::vector<TReplyField> Fields;  // the first 20 of known type
  std::vector<std::vector<TReplyValue>> Records;
};

// Reads reply text. Throws ETableReplyError when it is not XML, lacks "Structure" or "Data",
// or an int column holds something other than a decimal integer (empty text reads 0).
TReplyTable ReadTableReply(const std::string& Text);

}  // namespace agent
