/*
 * Decides which instance a setup run addresses. InstanceFromSwitch first maps an empty value, or
 * MSSQLSERVER in any case, to "" for the default instance. Anything else is decoded from UTF-8
 * into code points and checked against the length and character rules. The reserved words are then
 * looked up in the UpperText form of the value. A value that fails any of these steps gives
 * nullopt.
 */
#include "setup/InstanceName.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "platform/Text.h"

namespace setup {

namespace {

// Counts code points, not bytes: sixteen two-byte letters (32 bytes) still pass.
constexpr std::size_t kMaxLength = 16;
constexpr const char* kDefaultInstanceName = "MSSQLSERVER";

// The reserved words of the server's language, which no instance may be named.
const std::set<std::string>& ReservedWords() {
  static const std::set<std::string> words = {
      "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BACKUP", "BEGIN", "BETWEEN", "BREAK",
      "BROWSE", "BULK", "BY", "CASCADE", "CASE", "CHECK", "CHECKPOINT", "CLOSE", "CLUSTERED", "COALESCE",
      "COLLATE", "COLUMN", "COMMIT", "COMPUTE", "CONSTRAINT", "CONTAINS", "CONTAINSTABLE", "CONTINUE", "CONVERT",
      "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR",
      "DATABASE", "DBCC", "DEALLOCATE", "DECLARE", "DEFAULT", "DELETE", "DENY", "DESC", "DISK", "DISTINCT",
      "DISTRIBUTED", "DOUBLE", "DROP", "DUMP", "ELSE", "END", "ERRLVL", "ESCAPE", "EXCEPT", "EXEC", "EXECUTE",
      "EXISTS", "EXIT", "EXTERNAL", "FETCH", "FILE", "FILLFACTOR", "FOR", "FOREIGN", "FREETEXT", "FREETEXTTABLE",
      "FROM", "FULL", "FUNCTION", "GOTO", "GRANT", "GROUP", "HAVING", "HOLDLOCK", "IDENTITY", "IDENTITY_INSERT",
      "IDENTITYCOL", "IF", "IN", "INDEX", "INNER", "INSERT", "INTERSECT", "INTO", "IS", "JOIN", "KEY", "KILL",
      "LEFT", "LIKE", "LINENO", "LOAD", "MERGE", "NATIONAL", "NOCHECK", "NONCLUSTERED", "NOT", "NULL", "NULLIF",
      "OF", "OFF", "OFFSETS", "ON", "OPEN", "OPENDATASOURCE", "OPENQUERY", "OPENROWSET", "OPENXML", "OPTION", "OR",
      "ORDER", "OUTER", "OVER", "PERCENT", "PIVOT", "PLAN", "PRECISION", "PRIMARY", "PRINT", "PROC", "PROCEDURE",
      "PUBLIC", "RAISERROR", "READ", "READTEXT", "RECONFIGURE", "REFERENCES", "REPLICATION", "RESTORE", "RESTRICT",
      "RETURN", "REVERT", "REVOKE", "RIGHT", "ROLLBACK", "ROWCOUNT", "ROWGUIDCOL", "RULE", "SAVE", "SCHEMA",
      "SECURITYAUDIT", "SELECT", "SEMANTICKEYPHRASETABLE", "SEMANTICSIMILARITYDETAILSTABLE",
      "SEMANTICSIMILARITYTABLE", "SESSION_USER", "SET", "SETUSER", "SHUTDOWN", "SOME", "STATISTICS", "SYSTEM_USER",
      "TABLE", "TABLESAMPLE", "TEXTSIZE", "THEN", "TO", "TOP", "TRAN", "TRANSACTION", "TRIGGER", "TRUNCATE",
      "TRY_CONVERT", "TSEQUAL", "UNION", "UNIQUE", "UNPIVOT", "UPDATE", "UPDATETEXT", "USE", "USER", "VALUES",
      "VARYING", "VIEW", "WAITFOR", "WHEN", "WHERE", "WHILE", "WITH", "WRITETEXT",
  };
  return words;
}

// The code points of well-formed UTF-8 (no overlong forms, no surrogates); nullopt otherwise.
std::optional<std::vector<char32_t>> DecodeUtf8(const std::string& Text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < Text.size();) {
    const auto byte = [&](std::size_t At) { return static_cast<unsigned char>(Text[At]); };
    const unsigned char lead = byte(i);
    // The number of continuation bytes, read from the lead byte's high bits: 0xxxxxxx gives 0,
    // 110xxxxx 1, 1110xxxx 2, 11110xxx 3. A stray continuation byte (10xxxxxx) or a lead of
    // 11111xxx gives -1 and is refused.
    const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence cut short by the end is refused: with size 2, i = 1 and extra 1, 1 + 1 >= 2.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= Text.size()) return std::nullopt;
    // Keeps the lead's payload bits: mask 0x1F for one extra byte, 0x0F for two, 0x07 for three.
    char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The smallest value each length may carry rules out overlong forms: C0 80 decodes to 0, below
    // 0x80, and is refused. F4 90 80 80 decodes to 0x110000, above 0x10FFFF, and is refused too.
    if (point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
    points.push_back(point);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return points;
}

bool IsLetter(char32_t Point) {
  if (Point < 0x80) return std::isalpha(static_cast<int>(Point)) != 0;
  // Made once, on the first non-ASCII point. If the C.UTF-8 locale cannot be made, it stays null
  // and every non-ASCII point counts as no letter.
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return unicode && ::iswalpha_l(static_cast<wint_t>(Point), unicode);  // letters and digits of other scripts
}

bool IsValidName(const std::vector<char32_t>& Name) {
  if (Name.empty() || Name.size() > kMaxLength) return false;
  const char32_t first = Name.front();
  // Digits and "$" may not come first; "&" may come only first.
  if (!IsLetter(first) && first != U'_' && first != U'&' && first != U'#') return false;
  return std::all_of(Name.begin() + 1, Name.end(), [](char32_t c) {
    return IsLetter(c) || (c >= U'0' && c <= U'9') || c == U'$' || c == U'#' || c == U'_';
  });
}

using platform::UpperText;

}  // namespace

std::optional<std::string> InstanceFromSwitch(const std::string& Value) {
  const std::string upper = UpperText(Value);
  // Checked before any other rule, so the default's name never meets the reserved-word or
  // character tests.
  if (Value.empty() || upper == kDefaultInstanceName) return std::string();
  const auto name = DecodeUtf8(Value);
  // The lookup uses the upper-case form, so "select" and "Default" are refused like "SELECT".
  if (!name || !IsValidName(*name) || ReservedWords().count(upper) > 0) return std::nullopt;
  // The name keeps the case it was given in.
  return Value;
}

}  // namespace setup
