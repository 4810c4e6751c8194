#pragma once
// Reading the agent's table reply (layout in agent/FORMAT.md): the part that the agent's
// own reader (agent/TableReply.h) and the extended procedure's result set
// (xproc/TableResult.h) share. A small library of its own, so that the extended procedure
// need not link the agent.
//
// A reply is parsed once; its fields are the first 20 "Field"s of "Structure" whose type
// is known (int, char, datetime, in any case); each record of "Data" gives its values as
// text. Conversions of a value (an int, a date) are here too; how a char value is cut is
// each reader's own. Pure; any thread. Errors: ETableReplyError with a text of Messages.h.
#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace reply {

class ETableReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TFieldType { Int, Char, DateTime };

inline constexpr int kMaxReplyColumns = 20;    // fields a reader takes
inline constexpr int kDefaultCharSize = 8000;  // width of a char field without a Size

struct TReplyField {
  std::string Name;
  TFieldType Type = TFieldType::Char;
  int Size = kDefaultCharSize;  // the field's positive Size, else kDefaultCharSize
};

// "int", "char", "datetime".
const char* FieldTypeName(TFieldType Type);

class TTableReplyReader {
 public:
  // Throws ETableReplyError when Text (8-bit characters whatever the declaration names)
  // is not XML or its root lacks "Structure" or "Data".
  explicit TTableReplyReader(const std::string& Text);

  std::string RootName() const { return FRoot.name(); }
  const std::vector<TReplyField>& Fields() const { return FFields; }
  // The "Record" elements of "Data", in order.
  std::vector<pugi::xml_node> Records() const;
  // The text of Record's child named like Field; "" when it has none.
  static std::string ValueText(pugi::xml_node Record, const TReplyField& Field);

 private:
  pugi::xml_document FXml;
  pugi::xml_node FRoot;
  pugi::xml_node FData;
  std::vector<TReplyField> FFields;
};

// An int value: empty text is 0. Throws ETableReplyError naming Column when the text is no
// decimal 32-bit integer.
std::int32_t ReadIntValue(const std::string& Text, const std::string& Column);

struct TReplyDateTime {
  int Year = 0, Month = 0, Day = 0;
  std::int64_t Milliseconds = 0;  // since midnight
};
// A date text by position: year 1-4, month 6-7, day 9-10, and in a text longer than 16
// characters hour 12-13, minute 15-16, second 18-19, millisecond 21-23 (second and
// millisecond 0 when not numbers). Nothing for a text that is no valid date and time.
std::optional<TReplyDateTime> ReadDateTimeValue(const std::string& Text);

}  // namespace reply
