// SET options: which a session keeps, how @@OPTIONS shows them, the defaults a login asks
// for, and the options that act on statements (IMPLICIT_TRANSACTIONS, NOEXEC, ROWCOUNT,
// TEXTSIZE, LANGUAGE, LOCK_TIMEOUT). The options of expressions (ANSI_WARNINGS, ARITHABORT,
// CONCAT_NULL_YIELDS_NULL, ...) reach the functions through EvalOptions.
#include <algorithm>
#include <cctype>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/EvalOptions.h"
#include "standin/sql/eval/MessageFormat.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

using platform::SameText;

// Maps an ON/OFF option's upper-case name to its bit in option_flags_.
struct FlagOption {
  const char* name;
  uint32_t bit;
};

// FindFlag compares with ==, so only the exact upper-case spelling of a name matches an entry.
const FlagOption kFlagOptions[] = {
    {"IMPLICIT_TRANSACTIONS", kOptImplicitTransactions},
    {"CURSOR_CLOSE_ON_COMMIT", kOptCursorCloseOnCommit},
    {"ANSI_WARNINGS", kOptAnsiWarnings},
    {"ANSI_PADDING", kOptAnsiPadding},
    {"ANSI_NULLS", kOptAnsiNulls},
    {"ARITHABORT", kOptArithAbort},
    {"ARITHIGNORE", kOptArithIgnore},
    {"QUOTED_IDENTIFIER", kOptQuotedIdentifier},
    {"ANSI_NULL_DFLT_ON", kOptAnsiNullDfltOn},
    {"ANSI_NULL_DFLT_OFF", kOptAnsiNullDfltOff},
    {"CONCAT_NULL_YIELDS_NULL", kOptConcatNullYieldsNull},
    {"NUMERIC_ROUNDABORT", kOptNumericRoundAbort},
    {"XACT_ABORT", kOptXactAbort},
};

// SET ANSI_DEFAULTS ON sets these together.
constexpr uint32_t kAnsiDefaults = kOptAnsiNulls | kOptAnsiNullDfltOn | kOptAnsiPadding | kOptAnsiWarnings |
                                   kOptCursorCloseOnCommit | kOptImplicitTransactions | kOptQuotedIdentifier;

// A login that says it is an ODBC client gets ANSI_DEFAULTS without IMPLICIT_TRANSACTIONS
// and CURSOR_CLOSE_ON_COMMIT, with CONCAT_NULL_YIELDS_NULL, and no limit on large values.
constexpr uint32_t kOdbcLoginOptions =
    (kAnsiDefaults & ~(kOptImplicitTransactions | kOptCursorCloseOnCommit)) | kOptConcatNullYieldsNull;
// The largest 32-bit signed value. It stands for "no limit" and also caps any TEXTSIZE that is
// set.
constexpr int64_t kUnlimitedTextSize = 2147483647;
constexpr int kDefaultBusyTimeoutMs = 10000;  // LOCK_TIMEOUT -1: the wait SqliteDb gives

// Options the server takes that change nothing here.
const char* const kAcceptedOptions[] = {"FORCEPLAN",
                                        "SHOWPLAN_TEXT",   "SHOWPLAN_ALL",  "SHOWPLAN_XML",
                                        "STATISTICS",      "IDENTITY_INSERT", "OFFSETS",
                                        "REMOTE_PROC_TRANSACTIONS", "DEADLOCK_PRIORITY",
                                        "QUERY_GOVERNOR_COST_LIMIT", "CONTEXT_INFO", "FIPS_FLAGGER",
                                        "TRANSACTION"};

// A language a session can switch to, with the date order and DATEFIRST it sets and the id
// LanguageId reports.
struct Language {
  const char* name;   // as @@LANGUAGE gives it
  const char* alias;  // the other name SET LANGUAGE takes
  const char* date_order;
  int first_day;
  int langid;
};

// Only these two languages exist. Any other name makes SetLanguage fail with 2732.
const Language kLanguages[] = {
    {"us_english", "English", "mdy", 7, 0},
    {"British", "British English", "dmy", 1, 23},
};

const Language* FindLanguage(const std::string& name) {
  // Either name matches in any letter case, so "english" finds us_english.
  for (const Language& l : kLanguages)
    if (SameText(name, l.name) || SameText(name, l.alias)) return &l;
  return nullptr;
}

const FlagOption* FindFlag(const std::string& name) {
  for (const FlagOption& o : kFlagOptions)
    if (name == o.name) return &o;
  return nullptr;
}

bool IsAccepted(const std::string& name) {
  return std::any_of(std::begin(kAcceptedOptions), std::end(kAcceptedOptions),
                     [&](const char* o) { return name == o; });
}

}  // namespace

void SessionImpl::RunSetOption(const Statement& s, Frame& f) {
  const std::string& option = s.option;
  if (option == "DATEFORMAT" || option == "DATEFIRST") return SetDateOption(s);
  if (option == "LANGUAGE") {
    // A bare word names the language directly; otherwise the argument expression, such as a
    // variable, is evaluated.
    const Value name = s.words.empty() ? Evaluate(*s.args.at(0)) : Value::Text(s.words.back());
    return SetLanguage(ValueToText(name), &f.sink);
  }
  if (option == "TEXTSIZE" || option == "LOCK_TIMEOUT" || option == "ROWCOUNT") {
    if (s.args.empty()) throw SqlError{102, 15, FormatMessage(kIncorrectSyntax, {s.words.empty() ? option : s.words.back()})};
    const Value v = Evaluate(*s.args[0]);
    // NULL counts as 0, and any other value is converted to bigint first.
    const int64_t n = v.is_null() ? 0 : ConvertValue(v, TypeName{SqlType::BigInt, 0, 0, 0}).i;
    if (option == "LOCK_TIMEOUT") {
      // Any negative value becomes -1, which waits the default 10000 ms. A positive value is the
      // wait in ms, capped at INT32_MAX for the SQLite call.
      lock_timeout_ = n < 0 ? -1 : n;
      sqlite3_busy_timeout(db_->handle(), lock_timeout_ < 0 ? kDefaultBusyTimeoutMs : static_cast<int>(std::min<int64_t>(lock_timeout_, INT32_MAX)));
    } else if (option == "TEXTSIZE") {
      // 0 restores the default of 4096 bytes; -1 (any negative) lifts the limit.
      text_size_ = n == 0 ? kDefaultTextSize : n < 0 ? kUnlimitedTextSize : std::min(n, kUnlimitedTextSize);
    } else {
      // A negative ROWCOUNT becomes 0, which LimitClause, LimitedSelect and LimitRows treat as no
      // limit.
      rowcount_limit_ = std::max<int64_t>(n, 0);
    }
    return;
  }
  if (option == "TRANSACTION") {  // ISOLATION LEVEL READ COMMITTED, ...
    std::string level;
    // The words are lowered and joined with single spaces. IsolationLevelNumber then matches the
    // result against its fixed list.
    for (const std::string& w : s.words) level += (level.empty() ? "" : " ") + platform::LowerText(w);
    SetIsolationLevel(level);
    return;
  }
  // Accepted options that carry no ON/OFF word end here with no effect.
  if (IsAccepted(option)) return;
  // ON/OFF options, one or several: SET ANSI_NULLS, QUOTED_IDENTIFIER ON.
  std::vector<std::string> names{option};
  // The last word is taken as ON or OFF, so SET ANSI_NULLS, QUOTED_IDENTIFIER ON gives the names
  // ANSI_NULLS and QUOTED_IDENTIFIER.
  if (!s.words.empty()) names.insert(names.end(), s.words.begin(), s.words.end() - 1);
  const bool valued = !s.words.empty() && (s.words.back() == "ON" || s.words.back() == "OFF");
  // Every name is checked before any is applied, so an unknown name (195) or a missing ON/OFF
  // (102) leaves all options as they were.
  for (const std::string& name : names) {
    if (!FindFlag(name) && name != "NOCOUNT" && name != "ANSI_DEFAULTS" && name != "NOEXEC" && name != "PARSEONLY" &&
        name != "FMTONLY" && !IsAccepted(name))
      throw SqlError{195, 15, FormatMessage(kUnknownSetOption, {name})};
  }
  if (!valued) throw SqlError{102, 15, FormatMessage(kIncorrectSyntax, {s.words.empty() ? option : s.words.back()})};
  const bool on = s.words.back() == "ON";
  for (const std::string& name : names) {
    uint32_t bits = 0;
    // Accepted options such as FORCEPLAN get no bits and change nothing. ANSI_DEFAULTS sets or
    // clears its seven bits together. NOEXEC and PARSEONLY share one flag.
    if (const FlagOption* flag = FindFlag(name)) bits = flag->bit;
    if (name == "ANSI_DEFAULTS") bits = kAnsiDefaults;
    if (name == "NOCOUNT") nocount_ = on;
    if (name == "NOEXEC" || name == "PARSEONLY") noexec_ = on;
    if (name == "FMTONLY") fmtonly_ = on;
    option_flags_ = on ? option_flags_ | bits : option_flags_ & ~bits;
    // The two defaults of a column's nullability exclude each other.
    if (on && name == "ANSI_NULL_DFLT_ON") option_flags_ &= ~kOptAnsiNullDfltOff;
    if (on && name == "ANSI_NULL_DFLT_OFF") option_flags_ &= ~kOptAnsiNullDfltOn;
  }
  // The new flags reach expression evaluation only through this call.
  InstallEvalOptions();
}

// A column without NULL or NOT NULL: ANSI_NULL_DFLT_ON or _OFF decides, and with neither
// the database's ANSI_NULL_DEFAULT, which is OFF here as in a new database.
bool SessionImpl::NullByDefault() const { return OptionOn(kOptAnsiNullDfltOn); }

// Switching language also resets the date order and DATEFIRST, overriding any earlier SET
// DATEFORMAT or DATEFIRST. With no sink, as at login, no notice or message 5703 is sent.
void SessionImpl::SetLanguage(const std::string& name, ResultSink* sink) {
  const Language* language = FindLanguage(name);
  if (!language) throw SqlError{2732, 16, FormatMessage(kLanguageNotSupported, {name})};
  const std::string old = language_;
  language_ = language->name;
  date_settings_.order = language->date_order;
  date_settings_.first_day = language->first_day;
  CurrentDateSettings() = date_settings_;
  if (!sink) return;
  sink->LanguageChanged(old, language_);
  ServerMessage m;
  m.number = 5703;
  m.severity = 0;
  m.text = FormatMessage(kChangedLanguageSetting, {language_});
  sink->Message(m);
}

// The levels are numbered 1 to 5 in this order, so "serializable" gives 4. Any other text gives 0.
int SessionImpl::IsolationLevelNumber() const {
  static const char* const kLevels[] = {"read uncommitted", "read committed", "repeatable read", "serializable",
                                        "snapshot"};
  for (int i = 0; i < 5; ++i)
    if (isolation_level_ == kLevels[i]) return i + 1;
  return 0;  // unspecified
}

// Other sessions read the level from the server's list of sessions.
void SessionImpl::SetIsolationLevel(const std::string& level) {
  isolation_level_ = level;
  const int number = IsolationLevelNumber();
  // The session's entry in the catalog's session list gets the new number.
  catalog_.sessions().Update(spid_, [number](SessionActivity& a) { a.isolation_level = number; });
}

int SessionImpl::LanguageId() const {
  const Language* language = FindLanguage(language_);
  return language ? language->langid : 0;
}

// Every option here goes back to the login's defaults. An ODBC login gets kOdbcLoginOptions and an
// unlimited TEXTSIZE, and the lock wait returns to the default.
void SessionImpl::ApplyLoginOptions() {
  option_flags_ = request_.odbc ? kOdbcLoginOptions : 0;
  text_size_ = request_.odbc ? kUnlimitedTextSize : kDefaultTextSize;
  rowcount_limit_ = 0;
  noexec_ = false;
  fmtonly_ = false;
  SetIsolationLevel("read committed");
  lock_timeout_ = -1;
  sqlite3_busy_timeout(db_->handle(), kDefaultBusyTimeoutMs);
  // A language the server does not have leaves the login's default, as a warning would.
  SetLanguage(FindLanguage(request_.language) ? request_.language : "us_english", nullptr);
  InstallEvalOptions();
}

void SessionImpl::InstallEvalOptions() {
  EvalOptions& options = CurrentEvalOptions();
  // NOCOUNT is kept apart from option_flags_, so it is added as its own bit here. Warnings left
  // from earlier evaluation are dropped.
  options.flags = option_flags_ | (nocount_ ? kOptNoCount : 0);
  options.warnings.clear();
  CurrentDateSettings() = date_settings_;
}

// CallUserProcedure takes this snapshot before a body runs and hands it to RestoreSetOptions
// afterwards.
SessionImpl::SetOptions SessionImpl::SaveSetOptions() const {
  return SetOptions{option_flags_, nocount_, rowcount_limit_, text_size_, lock_timeout_, date_settings_, language_,
                    noexec_,      fmtonly_,  isolation_level_};
}

void SessionImpl::RestoreSetOptions(const SetOptions& saved) {
  option_flags_ = saved.flags;
  nocount_ = saved.nocount;
  rowcount_limit_ = saved.rowcount_limit;
  text_size_ = saved.text_size;
  // SQLite's busy timeout is set again only when the saved wait differs from the current one. The
  // same cap and default apply as in SET LOCK_TIMEOUT.
  if (lock_timeout_ != saved.lock_timeout)
    sqlite3_busy_timeout(db_->handle(), saved.lock_timeout < 0 ? kDefaultBusyTimeoutMs : static_cast<int>(std::min<int64_t>(saved.lock_timeout, INT32_MAX)));
  lock_timeout_ = saved.lock_timeout;
  date_settings_ = saved.dates;
  language_ = saved.language;
  noexec_ = saved.noexec;
  fmtonly_ = saved.fmtonly;
  // The restored isolation level is published again to the session list, and the restored flags
  // are installed for evaluation.
  SetIsolationLevel(saved.isolation);
  InstallEvalOptions();
}

namespace {

// The statements that open a transaction under IMPLICIT_TRANSACTIONS; a SELECT only when it
// reads a table.
bool OpensImplicitTransaction(const Statement& s) {
  switch (s.kind) {
    case StmtKind::Insert: case StmtKind::Update: case StmtKind::Delete: case StmtKind::CreateTable:
    case StmtKind::DropTable: case StmtKind::TruncateTable: case StmtKind::CreateProcedure:
    case StmtKind::DropProcedure: case StmtKind::CreateView: case StmtKind::DropView: case StmtKind::BeginTran:
      return true;
    case StmtKind::Select:
      // A SELECT with no FROM, such as SELECT 1, opens no transaction.
      return s.select && !s.select->from.empty();
    default:
      return false;
  }
}

bool SetsNoExec(const Statement& s) {
  // An option counts when it is the statement's own option or appears among its words. This lets
  // SET NOEXEC OFF run while NOEXEC is on.
  auto names = [&](const char* option) {
    return s.option == option || std::find(s.words.begin(), s.words.end(), option) != s.words.end();
  };
  return s.kind == StmtKind::SetOption && (names("NOEXEC") || names("PARSEONLY"));
}

bool Changes(const Statement& s) {
  return s.kind == StmtKind::Insert || s.kind == StmtKind::Update || s.kind == StmtKind::Delete ||
         s.kind == StmtKind::TruncateTable;
}

}  // namespace

// Returns false when the statement must be skipped. Under NOEXEC every statement except the one
// that ends it is skipped, and under FMTONLY data changes are skipped.
bool SessionImpl::BeforeStatement(const Statement& s, Frame& f) {
  if (noexec_ && !SetsNoExec(s)) return false;
  if (fmtonly_ && Changes(s)) return false;
  // An implicit transaction starts only when none is open. The trancount_ becomes 1 and the sink
  // is told a transaction began.
  if (OptionOn(kOptImplicitTransactions) && trancount_ == 0 && OpensImplicitTransaction(s)) {
    db_->Exec("BEGIN");
    trancount_ = 1;
    transaction_name_.clear();
    f.sink.TransactionChanged(true, false);
  }
  return true;
}

void SessionImpl::SendPendingWarnings(Frame& f, int line) {
  EvalOptions& options = CurrentEvalOptions();
  // Warnings collected while evaluating are sent with the statement's line and the frame's
  // procedure, then cleared so they go out once.
  for (const SqlError& w : options.warnings) {
    ServerMessage m;
    m.number = w.number;
    m.severity = w.severity;
    m.text = w.text;
    m.line = line;
    m.procedure = f.procedure;
    f.sink.Message(m);
  }
  options.warnings.clear();
}

void SessionImpl::SendUserOptions(const Statement& s, Frame& f) {
  ColumnInfo option, value;
  option.name = "Set Option";
  value.name = "Value";
  option.type = value.type = SqlType::NVarChar;
  option.size = value.size = 128;
  // Values always come first, then NOCOUNT if on, then each flag that is on in the fixed order
  // below, then the isolation level.
  std::vector<std::pair<std::string, std::string>> rows = {
      {"textsize", std::to_string(text_size_)},       {"language", language_},
      {"dateformat", date_settings_.order},           {"datefirst", std::to_string(date_settings_.first_day)},
      {"lock_timeout", std::to_string(lock_timeout_)},
  };
  // The options that are on, in the order the server lists them.
  static const std::pair<const char*, uint32_t> kListed[] = {
      {"quoted_identifier", kOptQuotedIdentifier}, {"arithabort", kOptArithAbort},
      {"arithignore", kOptArithIgnore},            {"ansi_null_dflt_on", kOptAnsiNullDfltOn},
      {"ansi_null_dflt_off", kOptAnsiNullDfltOff}, {"ansi_warnings", kOptAnsiWarnings},
      {"ansi_padding", kOptAnsiPadding},           {"ansi_nulls", kOptAnsiNulls},
      {"concat_null_yields_null", kOptConcatNullYieldsNull}, {"numeric_roundabort", kOptNumericRoundAbort},
      {"implicit_transactions", kOptImplicitTransactions}, {"cursor_close_on_commit", kOptCursorCloseOnCommit},
      {"xact_abort", kOptXactAbort}};
  if (nocount_) rows.emplace_back("nocount", "SET");
  for (const auto& [name, bit] : kListed)
    if (OptionOn(bit)) rows.emplace_back(name, "SET");
  rows.emplace_back("isolation level", isolation_level_);
  f.sink.BeginResultSet({option, value});
  for (const auto& [name, setting] : rows) f.sink.Row({Value::Text(name), Value::Text(setting)});
  f.sink.EndResultSet();
  SendDone(f, true, static_cast<int64_t>(rows.size()));
  // NO_INFOMSGS among the words suppresses message 2528 but not the result set.
  if (std::find(s.words.begin(), s.words.end(), "NO_INFOMSGS") != s.words.end()) return;
  ServerMessage done;
  done.number = 2528;
  done.severity = 0;
  done.text = kDbccCompleted;
  done.line = s.line;
  done.procedure = f.procedure;
  f.sink.Message(done);
}

// TOP and ROWCOUNT combine as the smaller of the two. TOP 10 with ROWCOUNT 3 gives " LIMIT min(10,
// 3)". TOP alone gives " LIMIT 10", and with neither there is no clause.
std::string SessionImpl::LimitClause(const Statement& s, Translator& tr) {
  const std::string top = s.top ? tr.Expression(*s.top) : std::string();
  if (rowcount_limit_ <= 0) return top.empty() ? std::string() : " LIMIT " + top;
  const std::string limit = std::to_string(rowcount_limit_);
  return top.empty() ? " LIMIT " + limit : " LIMIT min(" + top + ", " + limit + ")";
}

std::string SessionImpl::LimitedSelect(const std::string& select) const {
  if (rowcount_limit_ <= 0) return select;
  // Wrapping the SELECT keeps its own ORDER BY or LIMIT intact under the outer limit.
  return "SELECT * FROM (" + select + ") LIMIT " + std::to_string(rowcount_limit_);
}

void SessionImpl::LimitRows(QueryResult& r) const {
  // FMTONLY keeps the column list but drops all rows. ROWCOUNT 3 on 10 rows keeps the first 3.
  if (fmtonly_) r.rows.clear();  // the columns only
  if (rowcount_limit_ > 0 && r.rows.size() > static_cast<size_t>(rowcount_limit_))
    r.rows.resize(static_cast<size_t>(rowcount_limit_));
}

// Returns row unchanged when nothing is cut. Otherwise it returns a reference to sent_row_, which
// the next call that cuts overwrites.
const std::vector<Value>& SessionImpl::SentRow(const std::vector<Value>& row, const std::vector<ColumnInfo>& columns) {
  // SET TEXTSIZE counts bytes: one a character of varchar and text, two of nvarchar and ntext.
  auto cut = [&](const Value& v, const ColumnInfo& c) -> std::optional<Value> {
    // Only values of max-size columns are cut, and nothing is cut when TEXTSIZE is unlimited.
    if (c.size != kMaxSize || v.is_null() || text_size_ >= kUnlimitedTextSize) return std::nullopt;
    const bool national = c.type == SqlType::NVarChar || c.type == SqlType::NChar;
    if (c.type == SqlType::VarBinary || c.type == SqlType::Binary) {
      if (v.s.size() <= static_cast<size_t>(text_size_)) return std::nullopt;
      Value out = v;
      out.s.resize(static_cast<size_t>(text_size_));
      return out;
    }
    // The text is walked in UTF-8 characters by their lead byte, so a cut never splits a
    // character. With TEXTSIZE 5 and nvarchar "abc", a and b cost 2 each, c does not fit, and "ab"
    // is sent.
    if (!IsTextType(c.type) || v.kind != Value::Kind::Text) return std::nullopt;
    size_t budget = static_cast<size_t>(text_size_), at = 0;
    while (at < v.s.size()) {
      const unsigned char lead = static_cast<unsigned char>(v.s[at]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const size_t bytes = national ? (length == 4 ? 4 : 2) : 1;
      if (bytes > budget) break;
      budget -= bytes;
      at += length;
    }
    // A value that fits whole needs no copy.
    if (at >= v.s.size()) return std::nullopt;
    Value out = v;
    out.s.resize(at);
    return out;
  };
  bool changed = false;
  for (size_t i = 0; i < row.size() && i < columns.size(); ++i) {
    std::optional<Value> v = cut(row[i], columns[i]);
    if (!v) continue;
    // The row is copied only at the first cut, so rows with nothing to cut cost no copy.
    if (!changed) sent_row_ = row;
    changed = true;
    sent_row_[i] = std::move(*v);
  }
  return changed ? sent_row_ : row;
}

}  // namespace standin::sql
