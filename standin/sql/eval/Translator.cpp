#include "standin/sql/eval/Translator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <utility>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/Collation.h"
#include "standin/sql/eval/DateTime2.h"
#include "standin/sql/eval/Decimal.h"
#include "standin/sql/eval/EvalOptions.h"
#include "standin/sql/eval/Values.h"
#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {
namespace {

TypeName Type(SqlType t, int size = 0) {
  TypeName n;
  n.type = t;
  n.size = size;
  return n;
}

// T-SQL functions and the SQLite spelling they run as; nullptr marks a special form.
const std::map<std::string, std::string>& FunctionNames() {
  static const std::map<std::string, std::string> names = {
      {"ISNULL", "ifnull"}, {"COALESCE", "coalesce"}, {"NULLIF", "nullif"}, {"LEN", "tsql_len"}, {"DATALENGTH", "tsql_datalength"},
      {"RTRIM", "tsql_rtrim"}, {"LTRIM", "tsql_ltrim"}, {"UPPER", "upper"}, {"LOWER", "lower"},
      {"SUBSTRING", "tsql_substring"}, {"CHARINDEX", "tsql_charindex"}, {"REPLACE", "tsql_replace"},
      {"LEFT", "tsql_left"}, {"RIGHT", "tsql_right"}, {"GETDATE", "tsql_getdate"},
      {"GETUTCDATE", "tsql_getutcdate"}, {"CURRENT_TIMESTAMP", "tsql_getdate"},
      {"CURRENT_USER", "tsql_user_name"}, {"SESSION_USER", "tsql_user_name"}, {"USER", "tsql_user_name"},
      {"SYSTEM_USER", "tsql_suser_sname"}, {"DATEDIFF", "tsql_datediff"},
      {"DATEADD", "tsql_dateadd"}, {"DATEPART", "tsql_datepart"}, {"NEWID", "tsql_newid"},
      {"ABS", "abs"}, {"ROUND", "tsql_round"}, {"FLOOR", "floor"}, {"CEILING", "ceil"}, {"SPACE", "tsql_space"},
      {"REPLICATE", "tsql_replicate"}, {"ISNUMERIC", "tsql_isnumeric"}, {"QUOTENAME", "tsql_quotename"},
      {"COUNT", "count"}, {"COUNT_BIG", "count"}, {"SUM", "sum"}, {"MAX", "max"}, {"MIN", "min"}, {"AVG", "avg"},
      {"OBJECT_ID", "tsql_object_id"}, {"DB_ID", "tsql_db_id"}, {"DB_NAME", "tsql_db_name"},
      {"SUSER_SNAME", "tsql_suser_sname"}, {"SUSER_NAME", "tsql_suser_name"}, {"USER_NAME", "tsql_user_name"},
      {"IS_SRVROLEMEMBER", "tsql_is_srvrolemember"}, {"HAS_DBACCESS", "tsql_has_dbaccess"},
      {"SERVERPROPERTY", "tsql_serverproperty"}, {"DATABASEPROPERTY", "tsql_databaseproperty"},
      {"DATABASEPROPERTYEX", "tsql_databasepropertyex"}, {"HOST_NAME", "tsql_host_name"},
      {"APP_NAME", "tsql_app_name"}, {"FILEGROUPPROPERTY", "tsql_filegroupproperty"}, {"SCOPE_IDENTITY", "last_insert_rowid"}, {"YEAR", ""}, {"MONTH", ""},
      {"DAY", ""}, {"STR", "tsql_str"}, {"ASCII", "tsql_ascii"}, {"CHAR", "tsql_char"}, {"NCHAR", "tsql_nchar"},
      {"UNICODE", "tsql_unicode"}, {"REVERSE", "tsql_reverse"}, {"SIGN", "sign"}, {"POWER", "tsql_power"}, {"SQRT", "tsql_sqrt"},
  };
  return names;
}

// Built-ins registered under their own name with the tsql_ prefix.
bool IsPlainBuiltin(const std::string& name) {
  static const std::set<std::string> names = {
      "STUFF", "PATINDEX", "SOUNDEX", "DIFFERENCE", "ACOS", "ASIN", "ATAN", "ATN2", "COS", "COT", "SIN", "TAN",
      "EXP", "LOG", "LOG10", "SQUARE", "PI", "RAND", "DEGREES", "RADIANS", "ISDATE", "PARSENAME",
      "OBJECT_NAME", "COL_LENGTH", "COL_NAME", "OBJECTPROPERTY", "USER_ID", "SUSER_ID", "SUSER_SID", "FILE_ID",
      "FILE_NAME", "FILEGROUP_ID", "FILEGROUP_NAME", "ROWCOUNT_BIG", "GETANSINULL", "COLLATIONPROPERTY",
      "TYPEPROPERTY", "COLUMNPROPERTY", "IDENT_SEED", "IDENT_INCR", "IDENT_CURRENT", "SESSIONPROPERTY",
      "STDEV", "STDEVP", "VAR", "VARP", "CHECKSUM_AGG", "CHECKSUM", "BINARY_CHECKSUM", "SQL_VARIANT_PROPERTY",
      "FORMATMESSAGE", "HOST_ID", "PERMISSIONS", "IS_MEMBER", "INDEXPROPERTY", "INDEX_COL", "INDEXKEY_PROPERTY",
      "FILEPROPERTY", "STATS_DATE", "ERROR_NUMBER", "ERROR_MESSAGE", "ERROR_SEVERITY", "ERROR_STATE",
      "ERROR_LINE", "ERROR_PROCEDURE", "XACT_STATE", "CURSOR_STATUS", "SYSDATETIME", "SYSUTCDATETIME",
      "SYSDATETIMEOFFSET", "TODATETIMEOFFSET", "SWITCHOFFSET"};
  return names.count(name) > 0;
}

bool IsDatePartFunction(const std::string& name) {
  return name == "DATEDIFF" || name == "DATEADD" || name == "DATEPART" || name == "DATENAME";
}

using platform::SameText;

bool IsAggregateName(const std::string& name) {
  static const std::set<std::string> aggregates = {"COUNT", "COUNT_BIG", "SUM", "MIN", "MAX", "AVG", "STDEV",
                                                   "STDEVP", "VAR", "VARP", "CHECKSUM_AGG"};
  return aggregates.count(name) > 0;
}

// True when `e` holds an aggregate outside any subquery of its own.
bool HasAggregate(const Expr& e) {
  if (e.kind == ExprKind::Function && IsAggregateName(e.name)) return true;
  for (const ExprPtr& a : e.args)
    if (a && HasAggregate(*a)) return true;
  return e.else_expr && HasAggregate(*e.else_expr);
}

bool IsComparison(const std::string& op) {
  return op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=";
}

bool IsNumberType(const TypeName& t) {
  return IsIntegerType(t.type) || t.type == SqlType::Numeric || t.type == SqlType::Float;
}

// Precision of an integer type when it meets a decimal.
int IntegerPrecision(SqlType t) {
  switch (t) {
    case SqlType::BigInt: return 19;
    case SqlType::SmallInt: return 5;
    case SqlType::TinyInt: return 3;
    case SqlType::Bit: return 1;
    default: return 10;
  }
}

// Result of `op` on decimals a and b: precision and scale by SQL Server's rules, the
// scale cut back when the precision would pass 38 so the integral part survives.
TypeName DecimalResult(const std::string& op, const TypeName& a, const TypeName& b) {
  const int p1 = a.precision, s1 = a.scale, p2 = b.precision, s2 = b.scale;
  int p = 0, s = 0;
  if (op == "+" || op == "-") {
    s = std::max(s1, s2);
    p = s + std::max(p1 - s1, p2 - s2) + 1;
  } else if (op == "*") {
    p = p1 + p2 + 1;
    s = s1 + s2;
  } else if (op == "/") {
    s = std::max(6, s1 + p2 + 1);
    p = p1 - s1 + s2 + s;
  } else {  // %
    s = std::max(s1, s2);
    p = std::min(p1 - s1, p2 - s2) + s;
  }
  if (p > 38) {
    const int integral = p - s;
    s = integral < 32 ? std::min(s, 38 - integral) : std::min(s, 6);
    p = 38;
  }
  TypeName t = Type(SqlType::Numeric);
  t.precision = p;
  t.scale = s;
  return t;
}

}  // namespace

std::string Translator::Param(const Value& v) {
  params.push_back(v);
  return "?" + std::to_string(params.size());
}

std::string Translator::Expression(const Expr& e) {
  if (!translating_) return Outermost([&] { return Expression(e); });
  // COLLATE after an expression compares it by that collation's rules; a name whose rules
  // the engine lacks is refused (448).
  if (!e.collation.empty() && collated_ != &e) {
    const std::string collation = ColumnCollation(e.collation);
    const Expr* outer = std::exchange(collated_, &e);
    const std::string inner = Expression(e);
    collated_ = outer;
    return "(" + inner + " COLLATE " + collation + ")";
  }
  if (&e == aggregate_argument_) {
    // The aggregate's values pass through a function that notes the NULLs it will skip.
    aggregate_argument_ = nullptr;
    const std::string inner = Expression(e);
    aggregate_argument_ = &e;
    // A function's value has no collation: text and decimals keep theirs for DISTINCT.
    const std::optional<TypeName> type = TypeOf(e);
    if (type && (IsTextType(type->type) || IsDecimal(type)))
      return "(tsql_null_seen(" + inner + ") COLLATE " + SortCollation(type) + ")";
    return "tsql_null_seen(" + inner + ")";
  }
  switch (e.kind) {
    case ExprKind::Literal:
      if (e.value.is_null()) return "NULL";
      if (e.value.kind == Value::Kind::Int) return std::to_string(e.value.i);
      if (e.literal_type == SqlType::Numeric) {
        // A whole number within bigint's range stays exact, and a double holds up to 15
        // digits exactly; longer constants travel as their decimal text.
        const std::string& text = e.value.s;
        int64_t whole = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (error == std::errc() && end == text.data() + text.size()) return Param(Value::Int(whole));
        std::optional<Decimal> exact = Decimal::Parse(text);
        if (exact && exact->digit_count() > 15) return Param(Value::Text(exact->ToText()));
        return Param(Value::Float(std::stod(e.value.s)));
      }
      return Param(e.value);
    case ExprKind::Variable:
      return Param(context_.VariableValue(e.name));
    case ExprKind::Column:
      return ColumnSql(e, piece_depth_ > 0 || view_with_ ? ResolveLevel(e) : 0);
    case ExprKind::Star:
      return e.parts.empty() ? "*" : QuoteIdent(e.parts.back()) + ".*";
    case ExprKind::Unary:
      if (e.op == "NOT") return "(NOT " + Expression(*e.args[0]) + ")";
      if (e.op == "-" && IsDecimal(TypeOf(*e.args[0]))) return "tsql_negate(" + Expression(*e.args[0]) + ")";
      return "(" + e.op + Expression(*e.args[0]) + ")";
    case ExprKind::Binary: {
      std::optional<TypeName> result = ArithmeticType(e);
      if (IsExact(result) && !IsAddChain(e)) return DecimalArithmeticSql(e, *result);
      std::string sql = IsAddChain(e) ? AddChain(e) : BinarySql(e);
      if (result && IsIntegerType(result->type)) {
        // The result must fit its type: 8115 where SQLite would widen or wrap.
        return "tsql_fit(" + sql + ", " + Param(Value::Text(result->ToSql())) + ")";
      }
      return sql;
    }
    case ExprKind::Function:
      return Function(e);
    case ExprKind::Case: {
      std::string out = "CASE";
      std::vector<const Expr*> compared;
      for (size_t i = 0; e.args[0] && i + 1 < e.args.size(); i += i ? 2 : 1) compared.push_back(e.args[i].get());
      const CompareAs how = ComparisonKind(compared);
      if (e.args[0]) out += " " + ComparedLeft(*e.args[0], Expression(*e.args[0]), how, ComparisonCollation(compared));
      for (size_t i = 1; i + 1 < e.args.size(); i += 2) {
        std::string when = Expression(*e.args[i]);
        out += " WHEN " + (e.args[0] ? Compared(*e.args[i], when, how) : when) + " THEN " + Expression(*e.args[i + 1]);
      }
      if (e.else_expr) out += " ELSE " + Expression(*e.else_expr);
      return out + " END";
    }
    case ExprKind::Cast: {
      std::string out = "tsql_cast(" + Expression(*e.args[0]) + ", " + Param(Value::Text(e.type.ToSql()));
      out += ", " + (e.args.size() > 1 ? Expression(*e.args[1]) : std::string("NULL"));
      // Numbers and datetimes travel as SQLite numbers and text; the source type tells a
      // decimal its scale and a style that the value is a datetime.
      std::optional<TypeName> from = TypeOf(*e.args[0]);
      if ((IsTextType(e.type.type) && from && (IsDateType(from->type) || IsTextType(from->type))) || IsDecimal(from))
        out += ", " + Param(Value::Text(from->ToSql()));
      return out + ")";
    }
    case ExprKind::Subquery:
      return Nested(*e.select, false, [&] { return ScalarSubquery(*e.select); });
    case ExprKind::Exists:
      return Nested(*e.select, false, [&] { return "EXISTS (" + Select(*e.select) + ")"; });
    case ExprKind::InList: case ExprKind::Between: {
      std::vector<const Expr*> compared;
      for (const ExprPtr& a : e.args) compared.push_back(a.get());
      const CompareAs how = ComparisonKind(compared);
      std::string out = "(" + ComparedLeft(*e.args[0], Expression(*e.args[0]), how, ComparisonCollation(compared));
      if (e.kind == ExprKind::Between)
        return out + (e.negated ? " NOT BETWEEN " : " BETWEEN ") + Compared(*e.args[1], Expression(*e.args[1]), how) +
               " AND " + Compared(*e.args[2], Expression(*e.args[2]), how) + ")";
      out += e.negated ? " NOT IN (" : " IN (";
      for (size_t i = 1; i < e.args.size(); ++i) out += (i > 1 ? ", " : "") + Compared(*e.args[i], Expression(*e.args[i]), how);
      return out + "))";
    }
    case ExprKind::InSelect: {
      const CompareAs how = ComparisonKind({e.args[0].get()});
      const std::string left = ComparedLeft(*e.args[0], Expression(*e.args[0]), how, ComparisonCollation({e.args[0].get()}));
      return "(" + left + (e.negated ? " NOT IN " : " IN ") +
             Nested(*e.select, true, [&] { return "(" + Select(*e.select) + ")"; }) + ")";
    }
    case ExprKind::IsNull:
      return "(" + Expression(*e.args[0]) + (e.negated ? " IS NOT NULL)" : " IS NULL)");
  }
  return "NULL";
}

namespace {

bool IsAdditive(const Expr& e) { return e.kind == ExprKind::Binary && (e.op == "+" || e.op == "-"); }

}  // namespace

// A chain of + and - with at least one +; a chain of - alone stays SQLite's own.
bool Translator::IsAddChain(const Expr& e) {
  for (const Expr* node = &e; IsAdditive(*node); node = node->args[0].get())
    if (node->op == "+") return true;
  return false;
}

// a + b - c + ... as one tsql_add call, each subtracted term negated: addition or
// concatenation by the values, from the left. SQLite's parser takes some thirty nested
// calls only, a T-SQL chain far more.
// Where a step's result is an integer it must fit its type at that step, as it would
// nested, and a decimal step adds exactly: tsql_add_fit('int;;numeric(5,1)', a, b, c, d)
// names each step's type, or none.
std::string Translator::AddChain(const Expr& e) {
  std::vector<std::string> terms, step_types;  // outermost first
  bool checked = false;
  const Expr* node = &e;
  // CONCAT_NULL_YIELDS_NULL OFF: a NULL joins strings as the empty string.
  std::optional<TypeName> chain_type;
  if (!CurrentEvalOptions().on(kOptConcatNullYieldsNull)) chain_type = TypeOf(e);
  const bool null_is_empty = chain_type && IsTextType(chain_type->type);
  auto joined = [&](std::string term) { return null_is_empty ? "ifnull(" + term + ", '')" : term; };
  for (; IsAdditive(*node); node = node->args[0].get()) {
    std::optional<TypeName> type = ArithmeticType(*node);
    step_types.push_back(type && (IsIntegerType(type->type) || IsExact(type)) ? type->ToSql() : std::string());
    checked |= !step_types.back().empty();
    std::string term = Expression(*node->args[1]);
    if (node->op == "-") term = IsExact(type) ? "tsql_negate(" + term + ")" : "(-" + term + ")";
    terms.push_back(joined(term));
  }
  terms.push_back(joined(Expression(*node)));
  std::string out = "tsql_add(";
  if (checked) {
    std::string types;
    for (size_t i = step_types.size(); i-- > 0;) types += step_types[i] + (i ? ";" : "");
    out = "tsql_add_fit(" + Param(Value::Text(types)) + ", ";
  }
  for (size_t i = terms.size(); i-- > 0;) out += terms[i] + (i ? ", " : ")");
  return out;
}

// The left operand of a chain of one operator (a AND b AND c, a * b * c) without the
// parentheses or the fit check around it: SQLite's parser takes a flat chain of any length,
// but only some thirty nested calls and a hundred open parentheses. A chain of integers is
// checked for overflow once, at its end.
std::string Translator::LeftOperand(const Expr& e) {
  const Expr& l = *e.args[0];
  static const char* const kFlat[] = {"AND", "OR", "-", "*", "&", "|"};
  bool flat = std::any_of(std::begin(kFlat), std::end(kFlat), [&](const char* op) { return e.op == op; });
  if (!flat || l.kind != ExprKind::Binary || l.op != e.op) return Expression(l);
  std::string inner = BinarySql(l);
  return inner.size() >= 2 && inner.front() == '(' ? inner.substr(1, inner.size() - 2) : inner;
}

// Arithmetic, string concatenation, comparison and LIKE of a binary node.
std::string Translator::BinarySql(const Expr& e) {
  std::string l = LeftOperand(e);
  std::string r = Expression(*e.args[1]);
  if (e.op == "%") return "(" + l + " % " + r + ")";
  if (e.op == "/") return "tsql_div(" + l + ", " + r + ")";  // 8134 where SQLite gives NULL
  if (e.op == "^") return "tsql_xor(" + l + ", " + r + ")";
  if (e.op == "LIKE" || e.op == "NOT LIKE") {
    // SQLite's LIKE has no [set] patterns; the server's own matcher runs instead.
    std::string out = "tsql_like(" + l + ", " + r;
    if (e.args.size() > 2) out += ", " + Expression(*e.args[2]);
    return (e.op == "LIKE" ? "(" : "(NOT ") + out + "))";
  }
  if (IsComparison(e.op)) {
    const CompareAs how = ComparisonKind({e.args[0].get(), e.args[1].get()});
    // SQLite takes the left operand's collation.
    l = ComparedLeft(*e.args[0], l, how, ComparisonCollation({e.args[0].get(), e.args[1].get()}));
    r = Compared(*e.args[1], r, how);
    // ANSI_NULLS OFF: = and <> against a variable or literal that is NULL ask whether the
    // other side is NULL too.
    auto settable = [](const Expr& x) {
      return x.kind == ExprKind::Variable || (x.kind == ExprKind::Literal && x.value.is_null());
    };
    const bool equality = e.op == "=" || e.op == "<>";
    if (equality && !CurrentEvalOptions().on(kOptAnsiNulls) && (settable(*e.args[0]) || settable(*e.args[1]))) {
      const bool right = settable(*e.args[1]);
      const std::string& value = right ? r : l;
      const std::string& other = right ? l : r;
      return "(CASE WHEN " + value + " IS NULL THEN " + other + (e.op == "=" ? " IS NULL" : " IS NOT NULL") +
             " ELSE " + l + " " + e.op + " " + r + " END)";
    }
  }
  return "(" + l + " " + e.op + " " + r + ")";
}

// A subquery used as a value gives 512 for a second row, where SQLite would take the
// first; one that cannot return more (TOP 1, an aggregate without GROUP BY) runs as it is.
std::string Translator::ScalarSubquery(const SelectStmt& s) {
  const Expr* top = s.top.get();
  const bool top_one = top && top->kind == ExprKind::Literal && top->value.kind == Value::Kind::Int && top->value.i <= 1;
  bool aggregate = false;
  for (const SelectItem& item : s.items) aggregate |= HasAggregate(*item.expr);
  const bool one_row = top_one || (s.group_by.empty() && !s.next && (s.from.empty() || aggregate));
  if (one_row || s.items.size() != 1 || s.items[0].expr->kind == ExprKind::Star) return "(" + Select(s) + ")";
  return "(WITH arkwell_rows(v) AS (" + Select(s) + ") SELECT tsql_one_value(v) FROM arkwell_rows)";
}

std::string Translator::Function(const Expr& e) {
  struct NoteNulls {  // the argument of the aggregate being translated, until it is done
    const Expr*& argument;
    const Expr* saved;
    ~NoteNulls() { argument = saved; }
  } note_nulls{aggregate_argument_, aggregate_argument_};
  if (IsAggregateName(e.name) && !e.star && e.args.size() == 1) aggregate_argument_ = e.args[0].get();
  const auto& names = FunctionNames();
  auto it = names.find(e.name);
  if (it == names.end() && !IsDatePartFunction(e.name) && !IsPlainBuiltin(e.name) && e.name != "IDENTITY")
    throw SqlError{195, 15, FormatMessage(kUnknownFunction, {e.name})};
  if (e.name == "YEAR" || e.name == "MONTH" || e.name == "DAY") {
    if (e.args.size() != 1) throw SqlError{174, 15, "The " + platform::LowerText(e.name) + " function requires 1 argument(s)."};
    const char* part = e.name == "YEAR" ? "yy" : e.name == "MONTH" ? "mm" : "dd";
    return std::string("tsql_datepart('") + part + "', " + Expression(*e.args[0]) + ")";
  }
  if (e.name == "DATALENGTH" && e.args.size() == 1) {
    std::optional<TypeName> type = TypeOf(*e.args[0]);
    if (type) return "tsql_datalength(" + Expression(*e.args[0]) + ", " + Param(Value::Text(type->ToSql())) + ")";
  }
  if (e.name == "IDENTITY") {
    if (!identity_allowed_) throw SqlError{177, 15, kIdentityOutsideSelectInto};
    const std::string seed = e.args.empty() ? "1" : Expression(*e.args[0]);
    const std::string step = e.args.empty() ? "1" : Expression(*e.args[1]);
    return "(" + seed + " + (row_number() OVER () - 1) * " + step + ")";
  }
  if (e.name == "CHECKSUM" || e.name == "BINARY_CHECKSUM") return ChecksumCall(e);
  if (e.name == "SQL_VARIANT_PROPERTY" && e.args.size() == 2) return VariantPropertyCall(e);
  if (e.name == "CHECKSUM_AGG" && e.args.size() == 1) {
    std::optional<TypeName> type = TypeOf(*e.args[0]);
    if (type && !IsIntegerType(type->type))
      throw SqlError{8117, 16, FormatMessage(kInvalidOperandType, {TypeDisplayName(type->type), "checksum_agg"})};
  }
  if ((e.name == "SUM" || e.name == "AVG") && e.args.size() == 1) {
    std::optional<TypeName> result = TypeOf(e);
    if (result && IsIntegerType(result->type)) {
      // Integers sum within their result type, and their average is an integer too.
      const std::string arg = (e.distinct ? "DISTINCT " : "") + Expression(*e.args[0]);
      const std::string type = Param(Value::Text(result->ToSql()));
      const std::string sum = "tsql_fit(sum(" + arg + "), " + type + ")";
      return e.name == "SUM" ? sum : "(" + sum + " / count(" + arg + "))";
    }
    if (IsDecimal(result))
      return std::string(e.name == "SUM" ? "tsql_dsum(" : "tsql_davg(") + (e.distinct ? "DISTINCT " : "") +
             Expression(*e.args[0]) + ")";
  }
  if ((e.name == "ROUND" || e.name == "FLOOR" || e.name == "CEILING" || e.name == "ABS") && !e.args.empty() &&
      IsDecimal(TypeOf(*e.args[0])))
    return DecimalFunctionSql(e);
  std::string out = (it != names.end() ? it->second : "tsql_" + platform::LowerText(e.name)) + "(";
  if (e.star) return out + "*)";
  if (e.distinct) out += "DISTINCT ";
  for (size_t i = 0; i < e.args.size(); ++i) {
    if (i > 0) out += ", ";
    const Expr& arg = *e.args[i];
    if (i == 0 && IsDatePartFunction(e.name) && arg.kind == ExprKind::Column && arg.parts.size() == 1) {
      out += Param(Value::Text(arg.parts[0]));  // the datepart is a word, not a column
    } else if (e.name == "MIN" || e.name == "MAX" || (e.name == "NULLIF" && i == 0)) {
      out += Sorted(arg, Expression(arg));  // SQLite compares under the argument's collation
    } else {
      out += Expression(arg);
    }
  }
  // The date functions learn the types of their operands, which texts alone do not tell.
  if (IsDatePartFunction(e.name)) {
    std::string types;
    bool wide = false;
    for (size_t i = e.name == "DATEADD" ? 2 : 1; i < e.args.size(); ++i) {
      std::optional<TypeName> t = TypeOf(*e.args[i]);
      wide = wide || (t && (IsWideDateType(t->type) || t->type == SqlType::SmallDateTime));
      types += ", " + Param(Value::Text(t ? t->ToSql() : std::string("datetime")));
    }
    if (wide) out += types;
  }
  return out + ")";
}

// CHECKSUM(a, b, ...) and BINARY_CHECKSUM: each value goes with the type the tree knows for
// it, since the hash of a NULL and of text depends on it; * stands for every column of
// the tables in FROM.
std::string Translator::ChecksumCall(const Expr& e) {
  std::vector<ExprPtr> columns;
  if (e.star) {
    for (const ScopeTable& t : scope_)
      for (const std::string& column : t.derived ? std::vector<std::string>{} : context_.ColumnNames(t.table)) {
        auto c = std::make_unique<Expr>();
        c->kind = ExprKind::Column;
        c->parts = {t.name, column};
        columns.push_back(std::move(c));
      }
  }
  const std::vector<ExprPtr>& args = e.star ? columns : e.args;
  if (args.empty()) throw SqlError{174, 15, FormatMessage(kFunctionArgumentCount, {platform::LowerText(e.name), "1"})};
  std::string types, values;
  for (size_t i = 0; i < args.size(); ++i) {
    const Expr& arg = *args[i];
    std::optional<TypeName> type = TypeOf(arg);
    const bool null_literal = arg.kind == ExprKind::Literal && arg.value.is_null();
    types += (i ? "|" : "") + (null_literal ? std::string("null") : type ? type->ToSql() : std::string());
    values += ", " + Expression(arg);
  }
  return "tsql_" + platform::LowerText(e.name) + "(" + Param(Value::Text(types)) + values + ")";
}

// SQL_VARIANT_PROPERTY(value, property): the value's base type is its declared one, or
// for a sql_variant the one its value carries ("sql_variant:int"; sizes judged by the value).
std::string Translator::VariantPropertyCall(const Expr& e) {
  const Expr& arg = *e.args[0];
  std::optional<TypeName> type = TypeOf(arg);
  std::string base = type ? type->ToSql() : std::string();
  if (type && type->type == SqlType::SqlVariant) {
    std::optional<SqlType> carried;
    if (arg.kind == ExprKind::Variable) carried = context_.VariableValue(arg.name).variant_type;
    std::optional<TypeName> full = arg.kind == ExprKind::Variable ? context_.VariantBaseOf(arg.name) : std::nullopt;
    if (arg.kind == ExprKind::Cast) full = TypeOf(*arg.args[0]);  // CAST(x AS sql_variant) holds x's type
    if (full && full->type == SqlType::SqlVariant) full.reset();
    base = full ? "sql_variant=" + full->ToSql() : carried ? "sql_variant:" + Type(*carried).ToSql() : "sql_variant";
  }
  return "tsql_sql_variant_property(" + Expression(arg) + ", " + Expression(*e.args[1]) + ", " +
         Param(Value::Text(base)) + ")";
}

std::string Translator::Table(const TableRef& t) {
  switch (t.kind) {
    case TableRef::Kind::Table: {
      std::string out = context_.TableSql(t.table);
      out += " AS " + QuoteIdent(t.alias.empty() ? t.table.name : t.alias);
      return out;
    }
    case TableRef::Kind::Derived:
      return DerivedTable(t);
    case TableRef::Kind::Join: {
      std::string join = t.join_type == "INNER" ? " JOIN " : " " + t.join_type + " JOIN ";
      if (t.join_type == "LEFT" || t.join_type == "RIGHT" || t.join_type == "FULL")
        join = " " + t.join_type + " OUTER JOIN ";
      std::string out = "(" + Table(*t.left) + join + Table(*t.right);
      if (t.on) out += " ON " + Expression(*t.on);
      return out + ")";
    }
  }
  return "";
}

std::string Translator::FromList(const std::vector<TableRefPtr>& from) {
  std::string out;
  for (size_t i = 0; i < from.size(); ++i) out += (i ? ", " : "") + Table(*from[i]);
  return out;
}

void Translator::CollectTables(const TableRef& t, std::vector<ScopeTable>& out) {
  if (t.kind == TableRef::Kind::Table) out.push_back({t.alias.empty() ? t.table.name : t.alias, t.table});
  if (t.kind == TableRef::Kind::Derived) out.push_back({t.alias, {}, t.derived.get()});
  if (t.left) CollectTables(*t.left, out);
  if (t.right) CollectTables(*t.right, out);
}

void Translator::AddScope(const std::vector<TableRefPtr>& from) {
  for (const TableRefPtr& t : from) CollectTables(*t, scope_);
}

void Translator::AddScope(const std::string& name, const ObjectName& table) { scope_.push_back({name, table}); }

std::string Translator::SelectCore(const SelectStmt& s, bool with_order) {
  std::vector<ScopeTable> outer = std::move(scope_);
  scope_.clear();
  for (const TableRefPtr& t : s.from) CollectTables(*t, scope_);
  AddLevel(s);
  struct Leave {
    std::vector<Level>& levels;
    ~Leave() { levels.pop_back(); }
  } leave{levels_};
  ++select_depth_;
  std::string out = SelectBody(s, with_order);
  if (--select_depth_ > 0) scope_ = std::move(outer);
  return out;
}

std::string Translator::SelectBody(const SelectStmt& s, bool with_order) {
  std::string out = "SELECT ";
  if (s.distinct) out += "DISTINCT ";
  for (size_t i = 0; i < s.items.size(); ++i) {
    const SelectItem& item = s.items[i];
    if (i) out += ", ";
    identity_allowed_ = s.into && select_depth_ == 1;  // IDENTITY() numbers the rows SELECT INTO makes
    std::string value = Expression(*item.expr);
    identity_allowed_ = false;
    // DISTINCT and UNION compare result columns by their collation; a table's column has it.
    const bool compares_rows = s.distinct || s.next || select_in_union_;
    if (compares_rows && item.expr->kind != ExprKind::Star && item.expr->kind != ExprKind::Column) value = Sorted(*item.expr, value);
    out += value;
    if (item.expr->kind == ExprKind::Star) continue;
    std::string name = item.alias;
    if (name.empty() && item.expr->kind == ExprKind::Column) name = item.expr->parts.back();
    out += " AS " + QuoteIdent(name);  // unnamed columns stay unnamed, as SQL Server sends them
  }
  if (!s.from.empty()) out += " FROM " + FromList(s.from);
  if (s.where) out += " WHERE " + Expression(*s.where);
  if (!s.group_by.empty()) {
    out += " GROUP BY ";
    for (size_t i = 0; i < s.group_by.size(); ++i) out += (i ? ", " : "") + Sorted(*s.group_by[i], Expression(*s.group_by[i]));
  }
  if (s.having) out += " HAVING " + Expression(*s.having);
  if (s.next) {
    const bool was_in_union = select_in_union_;
    select_in_union_ = true;
    out += " " + s.union_kind + " " + SelectCore(*s.next, false);
    select_in_union_ = was_in_union;
  }
  if (with_order) {
    if (!s.order_by.empty()) {
      levels_.back().in_order_by = true;  // it may name the select list's aliases
      out += " ORDER BY ";
      for (size_t i = 0; i < s.order_by.size(); ++i) {
        out += (i ? ", " : "") + Expression(*s.order_by[i].expr) + " COLLATE " + SortCollation(OrderType(s, *s.order_by[i].expr));
        if (s.order_by[i].descending) out += " DESC";
      }
    }
    if (s.top) out += " LIMIT " + Expression(*s.top);
  }
  return out;
}

std::string Translator::Select(const SelectStmt& s) {
  if (!translating_) return Outermost([&] { return Select(s); }, true);
  return SelectCore(s, true);
}

// The type of CASE or COALESCE: text branches give text as long as the longest (national
// when one is), as SQL Server does; branches of other differing types are judged by value.
std::optional<TypeName> Translator::CommonType(const std::vector<const Expr*>& branches) {
  std::vector<std::optional<TypeName>> types;
  for (const Expr* b : branches) {
    if (b->kind == ExprKind::Literal && b->value.is_null()) continue;
    types.push_back(TypeOf(*b));
  }
  return CommonType(types);
}

// The type of values of several types together (CASE's branches, UNION's members); none
// when one is unknown or they differ other than as text.
std::optional<TypeName> Translator::CommonType(const std::vector<std::optional<TypeName>>& types) {
  std::optional<TypeName> common;
  for (const std::optional<TypeName>& t : types) {
    if (!t) return std::nullopt;
    if (!common) {
      common = t;
      continue;
    }
    if (IsTextType(common->type) && IsTextType(t->type)) {
      bool national = common->type == SqlType::NChar || common->type == SqlType::NVarChar ||
                      t->type == SqlType::NChar || t->type == SqlType::NVarChar;
      bool max = common->size == kMaxSize || t->size == kMaxSize;
      bool fixed = (common->type == SqlType::Char || common->type == SqlType::NChar) &&
                   (t->type == SqlType::Char || t->type == SqlType::NChar);
      common->type = fixed ? (national ? SqlType::NChar : SqlType::Char)
                           : (national ? SqlType::NVarChar : SqlType::VarChar);
      common->size = max ? kMaxSize : std::max(common->size, t->size);
    } else if (IsIntegerType(common->type) && IsIntegerType(t->type)) {
      if (IntegerPrecision(t->type) > IntegerPrecision(common->type)) common = t;
    } else if ((IsDecimal(common) || IsIntegerType(common->type)) && (IsDecimal(t) || IsIntegerType(t->type))) {
      // Enough digits on both sides of the point for either.
      auto whole = [](const TypeName& x) { return IsDecimal(x) ? x.precision - x.scale : IntegerPrecision(x.type); };
      const int scale = std::max(IsDecimal(common) ? common->scale : 0, IsDecimal(t) ? t->scale : 0);
      const int precision = std::min(38, std::max(whole(*common), whole(*t)) + scale);
      common = TypeName{SqlType::Numeric, 0, precision, scale};
    } else if ((common->type == SqlType::Float || t->type == SqlType::Float) &&
               (IsNumberType(*common) && IsNumberType(*t))) {
      common = TypeName{SqlType::Float, 0, 0, 0};
    } else if (common->type != t->type) {
      return std::nullopt;
    }
  }
  return common;
}

std::optional<TypeName> Translator::ColumnTypeOf(const Expr& e) {
  const size_t n = e.parts.size();
  for (const ScopeTable& t : scope_) {
    if (n >= 2 && !SameText(e.parts[n - 2], t.name)) continue;
    if (t.derived) {
      std::optional<TypeName> type = DerivedColumnType(*t.derived, e.parts[n - 1]);
      if (type || n >= 2) return type;
      continue;
    }
    const std::string key = platform::LowerText(t.table.database + "." + t.table.schema + "." + t.table.name +
                                  "." + e.parts[n - 1]);
    auto cached = column_types_.find(key);
    if (cached == column_types_.end())
      cached = column_types_.emplace(key, context_.ColumnType(t.table, e.parts[n - 1])).first;
    if (cached->second || n >= 2) return cached->second;
  }
  return std::nullopt;
}

// A derived table's column: the item of that name in its select, typed among the select's
// own tables, each member of a UNION in its own; a NULL member takes the others' type.
std::optional<TypeName> Translator::DerivedColumnType(const SelectStmt& derived, const std::string& column) {
  size_t index = derived.items.size();
  for (size_t i = 0; i < derived.items.size() && index == derived.items.size(); ++i) {
    const SelectItem& item = derived.items[i];
    if (item.expr->kind == ExprKind::Star) return std::nullopt;
    const bool named = item.alias.empty() ? item.expr->kind == ExprKind::Column && SameText(item.expr->parts.back(), column)
                                          : SameText(item.alias, column);
    if (named) index = i;
  }
  if (index == derived.items.size()) return std::nullopt;
  std::vector<std::optional<TypeName>> types;
  for (const SelectStmt* member = &derived; member; member = member->next.get()) {
    if (index >= member->items.size()) return std::nullopt;
    const Expr& e = *member->items[index].expr;
    if (e.kind == ExprKind::Literal && e.value.is_null()) continue;
    std::vector<ScopeTable> inner;
    for (const TableRefPtr& t : member->from) CollectTables(*t, inner);
    std::swap(scope_, inner);
    types.push_back(TypeOf(e));
    std::swap(scope_, inner);
  }
  return CommonType(types);
}

// Integers stay integers; a decimal on either side makes the result decimal.
std::optional<TypeName> Translator::ArithmeticType(const Expr& e) {
  const std::string& op = e.op;
  if (op != "+" && op != "-" && op != "*" && op != "/" && op != "%") return std::nullopt;
  auto known = arithmetic_types_.find(&e);
  if (known != arithmetic_types_.end()) return known->second;
  std::optional<TypeName> type = DecimalArithmetic(e);
  if (!type) type = IntegerArithmetic(e);
  arithmetic_types_[&e] = type;
  return type;
}

// Integers of two types give the wider one, as SQL Server ranks them.
std::optional<TypeName> Translator::IntegerArithmetic(const Expr& e) {
  std::optional<TypeName> a = TypeOf(*e.args[0]);
  std::optional<TypeName> b = TypeOf(*e.args[1]);
  if (!a || !b || !IsIntegerType(a->type) || !IsIntegerType(b->type)) return std::nullopt;
  auto rank = [](SqlType t) {
    return t == SqlType::BigInt ? 4 : t == SqlType::Int ? 3 : t == SqlType::SmallInt ? 2 : t == SqlType::TinyInt ? 1 : 0;
  };
  SqlType wider = rank(a->type) >= rank(b->type) ? a->type : b->type;
  if (wider == SqlType::Bit) wider = SqlType::Int;
  return Type(wider);
}

std::optional<TypeName> Translator::DecimalArithmetic(const Expr& e) {
  std::optional<TypeName> a = TypeOf(*e.args[0]);
  std::optional<TypeName> b = TypeOf(*e.args[1]);
  if (!a || !b) return std::nullopt;
  // Money meets integers and money as money, and decimals as the numeric(19,4) it is.
  const bool money_a = a->type == SqlType::Money, money_b = b->type == SqlType::Money;
  if ((money_a || money_b) && (money_a || IsIntegerType(a->type)) && (money_b || IsIntegerType(b->type)))
    return TypeName{SqlType::Money, 0, 19, 4};
  if (money_a) a = TypeName{SqlType::Numeric, 0, 19, 4};
  if (money_b) b = TypeName{SqlType::Numeric, 0, 19, 4};
  const bool decimal_a = a->type == SqlType::Numeric, decimal_b = b->type == SqlType::Numeric;
  if (!(decimal_a || decimal_b) || !(decimal_a || IsIntegerType(a->type)) || !(decimal_b || IsIntegerType(b->type)))
    return std::nullopt;
  auto as_decimal = [](const Expr& operand, TypeName t) {
    if (t.type == SqlType::Numeric) return t;
    // An integer constant counts its digits; columns and variables their type's range.
    const std::string digits = std::to_string(operand.value.i);
    t.precision = operand.kind == ExprKind::Literal ? static_cast<int>(digits.size() - (digits[0] == '-' ? 1 : 0))
                                                    : IntegerPrecision(t.type);
    t.scale = 0;
    return t;
  };
  return DecimalResult(e.op, as_decimal(*e.args[0], *a), as_decimal(*e.args[1], *b));
}

std::optional<TypeName> Translator::TypeOf(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Literal: {
      if (e.value.is_null()) return std::nullopt;
      TypeName t = Type(e.literal_type);
      if (IsTextType(t.type) || t.type == SqlType::VarBinary)
        t.size = std::max<int>(1, static_cast<int>(e.value.s.size()));
      if (t.type == SqlType::Numeric) {
        // As SQL Server types a constant: its digits, leading zeros not counted.
        const std::string& text = e.value.s;
        size_t point = text.find('.');
        t.scale = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
        std::string whole = text.substr(0, point);
        size_t first = whole.find_first_not_of("+-0");
        int integral = first == std::string::npos ? 0 : static_cast<int>(whole.size() - first);
        t.precision = std::max(1, integral + t.scale);
      }
      return t;
    }
    case ExprKind::Variable:
      return context_.VariableType(e.name);
    case ExprKind::Column:
      return ColumnTypeOf(e);
    case ExprKind::Binary: {
      if (e.op == "+") {  // text + text: concatenation, national when either side is
        std::optional<TypeName> a = TypeOf(*e.args[0]), b = TypeOf(*e.args[1]);
        if (a && b && IsTextType(a->type) && IsTextType(b->type)) {
          const bool national = a->type == SqlType::NChar || a->type == SqlType::NVarChar ||
                                b->type == SqlType::NChar || b->type == SqlType::NVarChar;
          const int limit = national ? 4000 : 8000;
          const bool max = a->size == kMaxSize || b->size == kMaxSize;
          return Type(national ? SqlType::NVarChar : SqlType::VarChar, max ? kMaxSize : std::min(limit, a->size + b->size));
        }
      }
      return ArithmeticType(e);
    }
    case ExprKind::Subquery: {
      // Its one column, typed among its own tables first, then the outer ones it may name.
      const SelectStmt& s = *e.select;
      if (s.items.size() != 1 || s.items[0].expr->kind == ExprKind::Star || !s.items[0].assign_to.empty())
        return std::nullopt;
      std::vector<ScopeTable> inner;
      for (const TableRefPtr& t : s.from) CollectTables(*t, inner);
      inner.insert(inner.end(), scope_.begin(), scope_.end());
      std::swap(scope_, inner);
      std::optional<TypeName> type = TypeOf(*s.items[0].expr);
      std::swap(scope_, inner);
      return type;
    }
    case ExprKind::Unary:
      if (e.op == "NOT") return Type(SqlType::Int);
      return TypeOf(*e.args[0]);
    case ExprKind::Cast:
      return e.type;
    case ExprKind::Case: {
      std::vector<const Expr*> branches;
      for (size_t i = 2; i < e.args.size(); i += 2) branches.push_back(e.args[i].get());
      if (e.else_expr) branches.push_back(e.else_expr.get());
      return CommonType(branches);
    }
    case ExprKind::Exists: case ExprKind::InList: case ExprKind::InSelect: case ExprKind::Between:
    case ExprKind::IsNull:
      return Type(SqlType::Int);
    case ExprKind::Function: {
      const std::string& n = e.name;
      if (n == "COUNT" || n == "LEN" || n == "CHARINDEX" || n == "DATEDIFF" || n == "DATEPART" || n == "DB_ID" ||
          n == "OBJECT_ID" || n == "IS_SRVROLEMEMBER" || n == "HAS_DBACCESS" || n == "DATABASEPROPERTY" ||
          n == "FILEGROUPPROPERTY" || n == "YEAR" || n == "MONTH" || n == "DAY" || n == "ISNUMERIC" || n == "DATALENGTH" ||
          n == "PATINDEX" || n == "DIFFERENCE" || n == "ASCII" || n == "UNICODE" || n == "ISDATE" || n == "COL_LENGTH" ||
          n == "OBJECTPROPERTY" || n == "USER_ID" || n == "SUSER_ID" || n == "FILE_ID" || n == "FILEGROUP_ID" ||
          n == "GETANSINULL" || n == "TYPEPROPERTY" || n == "COLUMNPROPERTY" || n == "IDENT_SEED" || n == "IDENT_INCR" ||
          n == "CHECKSUM" || n == "BINARY_CHECKSUM" || n == "CHECKSUM_AGG" || n == "PERMISSIONS" || n == "IS_MEMBER" ||
          n == "INDEXPROPERTY" || n == "INDEXKEY_PROPERTY" || n == "FILEPROPERTY")
        return Type(SqlType::Int);
      if (n == "STDEV" || n == "STDEVP" || n == "VAR" || n == "VARP") return Type(SqlType::Float);
      if (n == "IDENTITY") return e.type;
      if (n == "SQL_VARIANT_PROPERTY") return Type(SqlType::SqlVariant);
      if (n == "INDEX_COL") return Type(SqlType::NVarChar, 128);
      if (n == "FORMATMESSAGE") return Type(SqlType::NVarChar, 2047);
      if (n == "HOST_ID") return Type(SqlType::Char, 8);
      if (n == "STATS_DATE") return Type(SqlType::DateTime);
      if (n == "ACOS" || n == "ASIN" || n == "ATAN" || n == "ATN2" || n == "COS" || n == "COT" || n == "SIN" ||
          n == "TAN" || n == "EXP" || n == "LOG" || n == "LOG10" || n == "SQUARE" || n == "SQRT" || n == "PI" ||
          n == "RAND")
        return Type(SqlType::Float);
      if (n == "ROWCOUNT_BIG") return Type(SqlType::BigInt);
      if (n == "COLLATIONPROPERTY" || n == "SESSIONPROPERTY") return Type(SqlType::SqlVariant);
      if (n == "SOUNDEX") return Type(SqlType::VarChar, 4);
      if (n == "CHAR") return Type(SqlType::Char, 1);
      if (n == "NCHAR") return Type(SqlType::NChar, 1);
      if (n == "DATENAME") return Type(SqlType::NVarChar, 30);
      if (n == "OBJECT_NAME" || n == "COL_NAME" || n == "PARSENAME" || n == "FILE_NAME" || n == "FILEGROUP_NAME")
        return Type(SqlType::NVarChar, 128);
      if (n == "SUSER_SID") return Type(SqlType::VarBinary, 85);
      if (n == "DATEADD" && e.args.size() == 3) {
        std::optional<TypeName> operand = TypeOf(*e.args[2]);
        if (operand && IsDateType(operand->type)) return operand;
      }
      if (n == "GETDATE" || n == "GETUTCDATE" || n == "DATEADD" || n == "CURRENT_TIMESTAMP")
        return Type(SqlType::DateTime);
      if (n == "SYSDATETIME" || n == "SYSUTCDATETIME" || n == "SYSDATETIMEOFFSET" || n == "TODATETIMEOFFSET" ||
          n == "SWITCHOFFSET") {
        TypeName t = Type(n == "SYSDATETIME" || n == "SYSUTCDATETIME" ? SqlType::DateTime2 : SqlType::DateTimeOffset);
        t.scale = 7;
        // The offset functions keep their operand's digits.
        const bool offsets = n == "TODATETIMEOFFSET" || n == "SWITCHOFFSET";
        std::optional<TypeName> operand = !offsets || e.args.empty() ? std::nullopt : TypeOf(*e.args[0]);
        if (operand && (operand->type == SqlType::DateTime2 || operand->type == SqlType::DateTimeOffset))
          t.scale = operand->scale;
        if (operand && operand->type == SqlType::DateTime) t.scale = 3;
        return t;
      }
      if (n == "NEWID") return Type(SqlType::UniqueIdentifier);
      if (n == "SERVERPROPERTY" || n == "DATABASEPROPERTYEX") return Type(SqlType::SqlVariant);
      if (n == "DB_NAME" || n == "SUSER_SNAME" || n == "CURRENT_USER" || n == "SESSION_USER" || n == "USER" ||
          n == "SYSTEM_USER" || n == "SUSER_NAME" || n == "USER_NAME" || n == "HOST_NAME" ||
          n == "APP_NAME" || n == "QUOTENAME")
        return Type(SqlType::NVarChar, 128);
      if ((n == "SUM" || n == "AVG") && !e.args.empty()) {
        // Small integers sum as int; decimals widen to 38 digits, an average keeps 6 decimals.
        std::optional<TypeName> t = TypeOf(*e.args[0]);
        if (!t) return n == "AVG" ? std::optional<TypeName>(Type(SqlType::Float)) : std::nullopt;
        if (IsIntegerType(t->type)) return Type(t->type == SqlType::BigInt ? SqlType::BigInt : SqlType::Int);
        if (t->type == SqlType::Numeric) {
          t->precision = 38;
          if (n == "AVG") t->scale = std::max(t->scale, 6);
          return t;
        }
        if (t->type == SqlType::Money || t->type == SqlType::Float) return Type(t->type);
        return Type(SqlType::Float);
      }
      if (n == "COUNT_BIG") return Type(SqlType::BigInt);
      if ((n == "ROUND" || n == "ABS" || n == "FLOOR" || n == "CEILING") && !e.args.empty()) {
        // A decimal keeps its type; FLOOR and CEILING drop its scale.
        auto t = TypeOf(*e.args[0]);
        if (!t || t->type != SqlType::Numeric) return std::nullopt;
        if (n == "FLOOR" || n == "CEILING") t->scale = 0;
        return t;
      }
      if (n == "COALESCE") {
        std::vector<const Expr*> branches;
        for (const ExprPtr& a : e.args) branches.push_back(a.get());
        return CommonType(branches);
      }
      if ((n == "ISNULL" || n == "MAX" || n == "MIN" || n == "UPPER" ||
           n == "LOWER" || n == "RTRIM" || n == "LTRIM" || n == "SUBSTRING" || n == "LEFT" || n == "RIGHT" ||
           n == "REPLACE" || n == "STUFF" || n == "REVERSE" || n == "POWER" || n == "DEGREES" || n == "RADIANS") &&
          !e.args.empty()) {
        auto t = TypeOf(*e.args[0]);
        if (t && (n == "RTRIM" || n == "LTRIM" || n == "LEFT" || n == "RIGHT" || n == "SUBSTRING" || n == "STUFF" ||
                  n == "REVERSE")) {
          if (t->type == SqlType::Char) t->type = SqlType::VarChar;
          if (t->type == SqlType::NChar) t->type = SqlType::NVarChar;
        }
        if (t && n == "STUFF" && t->size != kMaxSize) t->size = t->type == SqlType::NVarChar ? 4000 : 8000;  // it may grow
        return t;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace standin::sql
