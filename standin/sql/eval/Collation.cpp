/*
 * Defines the text ordering that the engine registers as SQLite collations. CompareText drops
 * trailing blanks and compares code point by code point through Weight, which folds case and ranks
 * punctuation, digits, letters and the rest. CompareTextCaseSensitive calls it first and breaks
 * the remaining ties by case. Small callbacks adapt both, with and without Cyrillic folding, to
 * SQLite's collation signature. A table of named collations maps COLLATE names to a callback and
 * to what a client is told, and the lookup helpers resolve names against it ignoring case.
 */
#include "standin/sql/eval/Collation.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {
namespace {

// Next code point of UTF-8 text; a stray byte stands for itself.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // A lead byte whose sequence would not fit before the end is read as one byte, as is any
  // continuation byte met on its own.
  if (extra == 0 || i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return c;
  }
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

// Sort weight of one character: punctuation and controls keep their code order, then
// digits, then letters without case (Latin-1 accented capitals fold to small ones), then
// everything else by code point.
uint32_t Weight(uint32_t cp, bool fold_cyrillic) {
  // Basic Cyrillic capitals U+0410..U+042F move by 0x20 to their small letters; the U+0400..U+040F
  // block moves by 0x50.
  if (fold_cyrillic && cp >= 0x0410 && cp <= 0x042F) cp += 0x20;  // U+0410..U+042F
  if (fold_cyrillic && cp >= 0x0400 && cp <= 0x040F) cp += 0x50;  // U+0400..U+040F
  if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
  // Latin-1 capitals 0xC0..0xDE fold to 0xE0..0xFE, except 0xD7, which is not a letter.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 0x20;
  // The offsets keep classes apart: ASCII punctuation and controls stay below 0x80, digits become
  // 0x1030..0x1039, letters 0x2061..0x207A, and everything else 0x3000 plus its code point. So '!'
  // < '5' < 'a' < 0xE9.
  if (cp >= '0' && cp <= '9') return 0x1000 + cp;
  if (cp >= 'a' && cp <= 'z') return 0x2000 + cp;
  if (cp < 0x80) return cp;
  return 0x3000 + cp;
}

std::string_view WithoutTrailingBlanks(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return s.substr(0, end);
}

int Collate(void*, int na, const void* a, int nb, const void* b) {
  return CompareText(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                     std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

int CollateCaseSensitive(void*, int na, const void* a, int nb, const void* b) {
  return CompareTextCaseSensitive(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                                  std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

int CollateCyrillic(void*, int na, const void* a, int nb, const void* b) {
  return CompareText(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                     std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)), true);
}

int CollateCyrillicCaseSensitive(void*, int na, const void* a, int nb, const void* b) {
  return CompareTextCaseSensitive(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                                  std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)), true);
}

// Case-insensitive collations follow the server's rules, the Cyrillic ones folding Cyrillic
// capitals as well; the sensitive ones too, but for case. Windows collations have sort id 0.
constexpr uint8_t kInsensitive = 0x0D, kSensitive = 0x0C;
// Each entry gives a declarable name, whether case counts, the facts sent to clients, and whether
// Cyrillic capitals fold; RegisterCollation picks the callback from the two flags.
constexpr CollationFacts kCollations[] = {
    {"SQL_Latin1_General_CP1_CS_AS", true, {0x0409, kSensitive, 51, 1252}, false},
    {"Latin1_General_CI_AS", false, {0x0409, kInsensitive, 0, 1252}, false},
    {"Latin1_General_CS_AS", true, {0x0409, kSensitive, 0, 1252}, false},
    {"Cyrillic_General_CI_AS", false, {0x0419, kInsensitive, 0, 1251}, true},
    {"Cyrillic_General_CS_AS", true, {0x0419, kSensitive, 0, 1251}, true},
};

}  // namespace

int CompareText(std::string_view a, std::string_view b, bool fold_cyrillic) {
  a = WithoutTrailingBlanks(a);
  b = WithoutTrailingBlanks(b);
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const uint32_t wa = Weight(NextCodePoint(a, i), fold_cyrillic), wb = Weight(NextCodePoint(b, j), fold_cyrillic);
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  // When one trimmed text is a prefix of the other, the longer sorts after: "ab" < "abc", while
  // "ab " equals "ab".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int CompareTextCaseSensitive(std::string_view a, std::string_view b, bool fold_cyrillic) {
  // Case only decides between texts that are otherwise equal, so "a" < "B" still holds.
  if (int order = CompareText(a, b, fold_cyrillic)) return order;
  a = WithoutTrailingBlanks(a);
  b = WithoutTrailingBlanks(b);
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const uint32_t ca = NextCodePoint(a, i), cb = NextCodePoint(b, j);
    // Here the weights match, so the characters differ only in case, and the greater code point
    // (the small letter) sorts first: "a" (0x61) before "A" (0x41).
    if (ca != cb) return Weight(ca, fold_cyrillic) == Weight(cb, fold_cyrillic) ? (ca > cb ? -1 : 1) : (ca < cb ? -1 : 1);
  }
  return 0;
}

void RegisterCollation(sqlite3* db) {
  // The default is registered under kCollationName, which is not in the table; the table's names
  // follow.
  sqlite3_create_collation_v2(db, kCollationName, SQLITE_UTF8, nullptr, Collate, nullptr);
  for (const CollationFacts& c : kCollations) {
    auto* compare = c.folds_cyrillic ? (c.case_sensitive ? CollateCyrillicCaseSensitive : CollateCyrillic)
                                     : (c.case_sensitive ? CollateCaseSensitive : Collate);
    sqlite3_create_collation_v2(db, c.name, SQLITE_UTF8, nullptr, compare, nullptr);
  }
}

const CollationFacts* FindCollation(std::string_view name) {
  for (const CollationFacts& c : kCollations)
    if (name.size() == std::strlen(c.name) && strncasecmp(name.data(), c.name, name.size()) == 0) return &c;
  return nullptr;
}

void RequireServerCollation(const std::string& name) {
  if (name.empty() || strcasecmp(name.c_str(), kServerCollationName) == 0) return;
  throw SqlError{448, 16, FormatMessage(kInvalidCollation, {name})};
}

std::string ColumnCollation(const std::string& name) {
  if (name.empty() || strcasecmp(name.c_str(), kServerCollationName) == 0 ||
      strcasecmp(name.c_str(), "DATABASE_DEFAULT") == 0)
    return kCollationName;
  // Returns the table's spelling rather than the caller's: "latin1_general_cs_as" yields
  // "Latin1_General_CS_AS".
  if (const CollationFacts* c = FindCollation(name)) return c->name;
  throw SqlError{448, 16, FormatMessage(kInvalidCollation, {name})};
}

const char* CollationDisplayName(const std::string& sqlite_name) {
  const CollationFacts* c = FindCollation(sqlite_name);
  // kCollationName itself is not in the table, so a column on the default collation shows the
  // server's name.
  return c ? c->name : kServerCollationName;
}

TextCollation WireCollation(const std::string& sqlite_name) {
  const CollationFacts* c = FindCollation(sqlite_name);
  // An unknown name, including kCollationName, gets a default-constructed TextCollation.
  return c ? c->wire : TextCollation{};
}

}  // namespace standin::sql
