/*
 * Turns a DECLARE's option words and the API's scrollopt and ccopt bits into CursorOptions, works
 * out where a fetch lands, and keeps the session's CursorSet: lookup by name or handle, closing,
 * deallocating and ending scopes. CursorOptionsOf and ApiCursorOptions run before a cursor exists,
 * and FetchPosition is plain arithmetic on a position and a row count. CursorSet's methods share
 * its map of cursors and the @@FETCH_STATUS and @@CURSOR_ROWS values, which Close, Clear and
 * SystemVariable read or reset. Deallocate goes through Close, so those values are reset before
 * the cursor is erased.
 */
#include "standin/sql/cursors/Cursors.h"

#include <strings.h>

#include <algorithm>

#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {
namespace {

// The match is exact and case-sensitive, so option words must arrive in upper case.
bool Has(const std::vector<std::string>& words, const char* word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

CursorOptions CursorOptionsOf(const CursorSpec& spec) {
  const std::vector<std::string>& w = spec.options;
  auto conflict = [](const char* a, const char* b) {
    return SqlError{1048, 15, FormatMessage(kCursorOptionsConflict, {a, b})};
  };
  const char* kinds[] = {"STATIC", "KEYSET", "DYNAMIC", "FAST_FORWARD", "INSENSITIVE"};
  const char* kind_given = nullptr;
  // Kinds are checked in this order, so STATIC followed by INSENSITIVE is the one pair let
  // through. Any other two kinds throw 1048, naming the first found and then the second;
  // INSENSITIVE with KEYSET, DYNAMIC or FAST_FORWARD is one such pair.
  for (const char* k : kinds) {
    if (!Has(w, k)) continue;
    if (kind_given && !(std::string(k) == "INSENSITIVE" && std::string(kind_given) == "STATIC"))
      throw conflict(kind_given, k);
    kind_given = k;
  }
  if (Has(w, "FORWARD_ONLY") && Has(w, "SCROLL")) throw conflict("FORWARD_ONLY", "SCROLL");
  if (Has(w, "FAST_FORWARD") && Has(w, "SCROLL")) throw conflict("FAST_FORWARD", "SCROLL");
  if (Has(w, "FAST_FORWARD") && Has(w, "FORWARD_ONLY")) throw conflict("FAST_FORWARD", "FORWARD_ONLY");
  if (Has(w, "LOCAL") && Has(w, "GLOBAL")) throw conflict("LOCAL", "GLOBAL");
  CursorOptions o;
  const std::string kind = kind_given ? kind_given : "";
  o.kind = kind == "STATIC" || kind == "INSENSITIVE" ? CursorOptions::Kind::Static
           : kind == "KEYSET"                        ? CursorOptions::Kind::Keyset
           : kind == "FAST_FORWARD"                  ? CursorOptions::Kind::FastForward
                                                     : CursorOptions::Kind::Dynamic;
  // FORWARD_ONLY is the default unless a scrolling kind is named.
  const bool scrolling_kind = kind == "STATIC" || kind == "KEYSET" || kind == "DYNAMIC" || kind == "INSENSITIVE";
  // A cursor scrolls when SCROLL is given, or when a kind other than FAST_FORWARD is named without
  // FORWARD_ONLY. With no kind and no SCROLL it is a forward-only DYNAMIC cursor.
  o.scroll = Has(w, "SCROLL") || (scrolling_kind && !Has(w, "FORWARD_ONLY"));
  o.read_only = Has(w, "READ_ONLY") || spec.read_only || o.kind == CursorOptions::Kind::Static ||
                o.kind == CursorOptions::Kind::FastForward;
  // FOR UPDATE is checked after the kind is known, since STATIC, INSENSITIVE and FAST_FORWARD make
  // a cursor read-only even when READ_ONLY is not written.
  if (spec.for_update && o.read_only) throw SqlError{16957, 16, kCursorForUpdateReadOnly};
  o.local = Has(w, "LOCAL");
  return o;
}

CursorOptions ApiCursorOptions(int64_t* scrollopt, int64_t* ccopt) {
  constexpr int64_t kKeyset = 0x1, kDynamic = 0x2, kForwardOnly = 0x4, kStatic = 0x8, kFastForward = 0x10;
  constexpr int64_t kReadOnly = 0x1, kScrollLocks = 0x2, kOptimistic = 0x4, kOptimisticValues = 0x8;
  CursorOptions o;
  // The requested kind, or the first acceptable one (the *_ACCEPTABLE bits are the kinds
  // shifted by 16).
  int64_t kind = *scrollopt & 0x1F;
  // Example: scrollopt 0x20000 has no low bits, so the kind is (0x20000 >> 16) & 0x1F = 2,
  // DYNAMIC.
  if (kind == 0) kind = (*scrollopt >> 16) & 0x1F;
  // With several bits set, KEYSET wins, then DYNAMIC, STATIC and FAST_FORWARD in that order.
  // FORWARD_ONLY, or bits naming no kind, give a forward-only DYNAMIC cursor.
  if (kind & kKeyset) kind = kKeyset;
  else if (kind & kDynamic) kind = kDynamic;
  else if (kind & kStatic) kind = kStatic;
  else if (kind & kFastForward) kind = kFastForward;
  else kind = kForwardOnly;
  o.kind = kind == kKeyset ? CursorOptions::Kind::Keyset
           : kind == kStatic ? CursorOptions::Kind::Static
           : kind == kFastForward ? CursorOptions::Kind::FastForward
                                  : CursorOptions::Kind::Dynamic;
  o.scroll = kind == kKeyset || kind == kDynamic || kind == kStatic;
  int64_t cc = *ccopt & 0xF;
  // ccopt follows the same rule: the acceptable bits are read only when the low four are all
  // clear, and 0xC keeps only 8.
  if (cc == 0) cc = (*ccopt >> 16) & 0xF;
  if (cc & kOptimisticValues) cc = kOptimisticValues;
  else if (cc & kOptimistic) cc = kOptimistic;
  else if (cc & kScrollLocks) cc = kScrollLocks;
  else cc = kReadOnly;
  // Forcing READ_ONLY here is also written back through *ccopt, so the caller sees the concurrency
  // the cursor really has.
  if (kind == kStatic || kind == kFastForward) cc = kReadOnly;  // these cannot change rows
  o.read_only = cc == kReadOnly;
  *scrollopt = kind;
  *ccopt = cc;
  return o;
}

// Example with count 5: ABSOLUTE -1 gives 5 + 1 - 1 = 5, the last row, and ABSOLUTE 0 gives 0.
// RELATIVE 3 from position 4 gives 7, which is clamped to 6, after the last row. An unknown
// direction leaves the position as it is.
int64_t FetchPosition(int64_t position, int64_t count, const std::string& direction, int64_t n) {
  int64_t target = position;
  if (direction == "NEXT") target = position + 1;
  else if (direction == "PRIOR") target = position - 1;
  else if (direction == "FIRST") target = 1;
  else if (direction == "LAST") target = count;
  else if (direction == "ABSOLUTE") target = n > 0 ? n : n < 0 ? count + 1 + n : 0;
  else if (direction == "RELATIVE") target = position + n;
  return std::clamp<int64_t>(target, 0, count + 1);
}

ServerCursor* CursorSet::Find(const std::string& name, bool global_only, int level) {
  ServerCursor* global = nullptr;
  for (auto& [id, c] : by_id) {
    if (c->api && c->name.empty()) continue;
    // Names compare without regard to ASCII case, and cursors with no name are never found.
    if (c->name.empty() || strcasecmp(c->name.c_str(), name.c_str()) != 0) continue;
    // A LOCAL cursor of the current level is returned at once. Otherwise the last matching global
    // cursor in handle order is returned, or null. global_only skips the local ones.
    if (!c->global && !global_only && c->level == level) return c.get();
    if (c->global) global = c.get();
  }
  return global;
}

ServerCursor* CursorSet::ById(int id) {
  auto it = by_id.find(id);
  return it == by_id.end() ? nullptr : it->second.get();
}

void CursorSet::Close(ServerCursor& c) {
  c.open = false;
  c.rows.clear();
  c.rowids.clear();
  c.translator.reset();
  c.on_row = false;
  // @@CURSOR_ROWS describes only the cursor opened last, so closing any other cursor leaves it
  // unchanged.
  if (last_opened == c.id) cursor_rows = 0;
}

void CursorSet::Deallocate(int id) {
  ServerCursor* c = ById(id);
  if (!c) return;
  if (c->open) Close(*c);
  by_id.erase(id);
}

void CursorSet::EndScope(int level) {
  // Handles are gathered first because Deallocate erases from by_id, which would break a loop
  // running over it.
  std::vector<int> ending;
  for (const auto& [id, c] : by_id)
    if (!c->api && !c->global && c->level >= level) ending.push_back(id);
  for (int id : ending) Deallocate(id);
}

void CursorSet::Clear() {
  by_id.clear();
  prepared.clear();
  // next_id and next_prepared keep counting, so handles made after the reset do not repeat earlier
  // ones.
  fetch_status = -1;
  cursor_rows = 0;
}

std::optional<Value> CursorSet::SystemVariable(const std::string& key) const {
  if (key == "@@fetch_status") return Value::Int(fetch_status);
  if (key == "@@cursor_rows") return Value::Int(cursor_rows);
  return std::nullopt;
}

}  // namespace standin::sql
