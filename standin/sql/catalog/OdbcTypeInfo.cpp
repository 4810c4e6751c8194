/*
 * Keeps a single table of the rows SQLGetTypeInfo reports and hands out two cuts of it: the whole
 * table, or a copy without the four newer date and time types. Both vectors are function-local
 * statics, built on first use and returned by reference, so they live for the whole program and
 * callers need not copy them. The table always stores ODBC 3 codes, and DataTypeFor maps a row's
 * DATA_TYPE back to the ODBC 2 code for older clients.
 */
#include "standin/sql/catalog/OdbcTypeInfo.h"

namespace standin::sql {
namespace {

// Literal delimiters shared by the rows. Unicode types open with kNQuote but close with the plain
// kQuote. Binary types have a prefix but no suffix.
constexpr const char* kQuote = "'";
constexpr const char* kNQuote = "N'";
constexpr const char* kHex = "0x";
// kNone fills the optional columns a type has no value for, so every row stays a positional list
// in the order of OdbcTypeInfo's fields. A new field in the struct must be added at the same
// position in every row.
constexpr std::optional<int> kNone = std::nullopt;

// The server's collation compares without case, so no character type is case-sensitive.
const std::vector<OdbcTypeInfo>& AllTypes() {
  // Rows are aggregate-initialized by position. An identity variant repeats its base type's codes
  // but is not nullable and has auto_increment 1. The date and time rows keep data_type 91 or 93,
  // with sql_data_type 9 and datetime_sub telling them apart; for example, datetime reads 93, 9,
  // 3. SystypesRow reads usertype from here by name, which is how sysname's 256 reaches systypes.
  static const std::vector<OdbcTypeInfo> types = {
      {"datetimeoffset", -155, 34, kQuote, kQuote, "scale", true, false, 3, kNone, false, kNone, 0, 7, -155, 0, kNone, 0},
      {"time", -154, 16, kQuote, kQuote, "scale", true, false, 3, kNone, false, kNone, 0, 7, -154, 0, kNone, 0},
      {"sql_variant", -150, 8000, nullptr, nullptr, nullptr, true, false, 2, kNone, false, kNone, 0, 0, -150, kNone, 10, 0},
      {"uniqueidentifier", -11, 36, kQuote, kQuote, nullptr, true, false, 2, kNone, false, kNone, kNone, kNone, -11, kNone, kNone, 0},
      {"ntext", -10, 1073741823, kNQuote, kQuote, nullptr, true, false, 1, kNone, false, kNone, kNone, kNone, -10, kNone, kNone, 0},
      {"nvarchar", -9, 4000, kNQuote, kQuote, "max length", true, false, 3, kNone, false, kNone, kNone, kNone, -9, kNone, kNone, 0},
      {"sysname", -9, 128, kNQuote, kQuote, nullptr, false, false, 3, kNone, false, kNone, kNone, kNone, -9, kNone, kNone, 256},
      {"nchar", -8, 4000, kNQuote, kQuote, "length", true, false, 3, kNone, false, kNone, kNone, kNone, -8, kNone, kNone, 0},
      {"bit", -7, 1, nullptr, nullptr, nullptr, true, false, 2, kNone, false, kNone, 0, 0, -7, kNone, kNone, 16},
      {"tinyint", -6, 3, nullptr, nullptr, nullptr, true, false, 2, 1, false, 0, 0, 0, -6, kNone, 10, 5},
      {"tinyint identity", -6, 3, nullptr, nullptr, nullptr, false, false, 2, 1, false, 1, 0, 0, -6, kNone, 10, 5},
      {"bigint", -5, 19, nullptr, nullptr, nullptr, true, false, 2, 0, false, 0, 0, 0, -5, kNone, 10, 0},
      {"bigint identity", -5, 19, nullptr, nullptr, nullptr, false, false, 2, 0, false, 1, 0, 0, -5, kNone, 10, 0},
      {"image", -4, 2147483647, kHex, nullptr, nullptr, true, false, 0, kNone, false, kNone, kNone, kNone, -4, kNone, kNone, 20},
      {"varbinary", -3, 8000, kHex, nullptr, "max length", true, false, 2, kNone, false, kNone, kNone, kNone, -3, kNone, kNone, 4},
      {"binary", -2, 8000, kHex, nullptr, "length", true, false, 2, kNone, false, kNone, kNone, kNone, -2, kNone, kNone, 3},
      {"timestamp", -2, 8, kHex, nullptr, nullptr, false, false, 2, kNone, false, kNone, kNone, kNone, -2, kNone, kNone, 80},
      {"text", -1, 2147483647, kQuote, kQuote, nullptr, true, false, 1, kNone, false, kNone, kNone, kNone, -1, kNone, kNone, 19},
      {"char", 1, 8000, kQuote, kQuote, "length", true, false, 3, kNone, false, kNone, kNone, kNone, 1, kNone, kNone, 1},
      {"numeric", 2, 38, nullptr, nullptr, "precision,scale", true, false, 2, 0, false, 0, 0, 38, 2, kNone, 10, 10},
      {"numeric() identity", 2, 38, nullptr, nullptr, "precision", false, false, 2, 0, false, 1, 0, 0, 2, kNone, 10, 10},
      {"decimal", 3, 38, nullptr, nullptr, "precision,scale", true, false, 2, 0, false, 0, 0, 38, 3, kNone, 10, 24},
      {"money", 3, 19, "$", nullptr, nullptr, true, false, 2, 0, true, 0, 4, 4, 3, kNone, 10, 11},
      {"smallmoney", 3, 10, "$", nullptr, nullptr, true, false, 2, 0, true, 0, 4, 4, 3, kNone, 10, 21},
      {"decimal() identity", 3, 38, nullptr, nullptr, "precision", false, false, 2, 0, false, 1, 0, 0, 3, kNone, 10, 24},
      {"int", 4, 10, nullptr, nullptr, nullptr, true, false, 2, 0, false, 0, 0, 0, 4, kNone, 10, 7},
      {"int identity", 4, 10, nullptr, nullptr, nullptr, false, false, 2, 0, false, 1, 0, 0, 4, kNone, 10, 7},
      {"smallint", 5, 5, nullptr, nullptr, nullptr, true, false, 2, 0, false, 0, 0, 0, 5, kNone, 10, 6},
      {"smallint identity", 5, 5, nullptr, nullptr, nullptr, false, false, 2, 0, false, 1, 0, 0, 5, kNone, 10, 6},
      {"float", 6, 53, nullptr, nullptr, nullptr, true, false, 2, 0, false, 0, kNone, kNone, 6, kNone, 2, 8},
      {"real", 7, 24, nullptr, nullptr, nullptr, true, false, 2, 0, false, 0, kNone, kNone, 7, kNone, 2, 23},
      {"varchar", 12, 8000, kQuote, kQuote, "max length", true, false, 3, kNone, false, kNone, kNone, kNone, 12, kNone, kNone, 2},
      {"date", 91, 10, kQuote, kQuote, nullptr, true, false, 3, kNone, false, kNone, kNone, kNone, 9, 1, kNone, 0},
      {"datetime2", 93, 27, kQuote, kQuote, "scale", true, false, 3, kNone, false, kNone, 0, 7, 9, 3, kNone, 0},
      {"datetime", 93, 23, kQuote, kQuote, nullptr, true, false, 3, kNone, false, kNone, 3, 3, 9, 3, kNone, 12},
      {"smalldatetime", 93, 16, kQuote, kQuote, nullptr, true, false, 3, kNone, false, kNone, 0, 0, 9, 3, kNone, 22},
  };
  return types;
}

// Matches exact, case-sensitive names, so these strings must stay identical to the type_name
// entries in AllTypes, or the type stays in the older list.
bool IsNewerDateType(const OdbcTypeInfo& t) {
  const std::string_view name = t.type_name;
  return name == "date" || name == "time" || name == "datetime2" || name == "datetimeoffset";
}

}  // namespace

const std::vector<OdbcTypeInfo>& OdbcTypeInfos(bool with_newer_date_types) {
  // Built once, on the first call, by copying AllTypes without the newer date types, keeping the
  // order of the remaining rows. C++ initializes this static only once, even if threads race on
  // the first call.
  static const std::vector<OdbcTypeInfo> older = [] {
    std::vector<OdbcTypeInfo> out;
    for (const OdbcTypeInfo& t : AllTypes())
      if (!IsNewerDateType(t)) out.push_back(t);
    return out;
  }();
  return with_newer_date_types ? AllTypes() : older;
}

int DataTypeFor(const OdbcTypeInfo& type, int odbc_version) {
  // Any version of 3 or more gets the stored code. Below 3, only the two codes that ODBC 2 numbers
  // differently are rewritten: datetime's 93 becomes 11 and date's 91 becomes 9. Time (-154) and
  // datetimeoffset (-155) pass through unchanged.
  if (odbc_version >= 3) return type.data_type;
  if (type.data_type == 91) return 9;   // SQL_DATE
  if (type.data_type == 93) return 11;  // SQL_TIMESTAMP
  return type.data_type;
}

}  // namespace standin::sql
