/*
 * Parses a tokenized batch into the statement tree of Ast.h by recursive descent. Parser walks its
 * token vector with one position, and lookahead never reads past the End token. Each statement
 * form has its own method, chosen by the leading word, and expressions descend from OR down to
 * primaries. Errors are thrown as SyntaxError carrying a message number and caught in Run, which
 * also turns lexer failures and number conversion overflow into message 102. Three counters bound
 * nesting (overall depth, CASE depth, subquery depth), and labels and GOTOs are collected during
 * the parse and checked once at the end of ParseAll.
 */
#include "standin/sql/parse/Parser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "platform/Text.h"
#include "standin/sql/parse/Lexer.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {
namespace {

using platform::SameText;

constexpr int kMaxDepth = 1000;  // deeper nesting is refused instead of exhausting the stack
constexpr int kMaxCaseDepth = 10;  // SQL Server's limit for CASE inside CASE
constexpr int kMaxSubqueryDepth = 32;  // SQL Server's limit for subqueries inside subqueries

// The parser's exception: a message number that ParseError::Text turns into text, the line, and
// the text the message quotes.
struct SyntaxError {
  int number;
  int line;
  std::string near;
};

// Words that end an expression, an alias position or a statement.
const std::set<std::string>& ReservedWords() {
  // IsReserved upper-cases an unquoted word and looks it up here. Quoted names, and words missing
  // from the set such as TRY, THROW or GLOBAL, stay usable as names.
  static const std::set<std::string> words = {
      "ADD", "ALL", "ALTER", "AND", "AS", "ASC", "BEGIN", "BETWEEN", "BREAK", "BY", "CASE",
      "CHECKPOINT", "COMMIT", "CONTINUE", "CREATE", "CROSS", "DBCC", "DEALLOCATE", "DECLARE",
      "DEFAULT", "DELETE", "DESC", "DISTINCT", "DROP", "ELSE", "END", "EXEC", "EXECUTE", "EXISTS",
      "FROM", "FULL", "GOTO", "GRANT", "GROUP", "HAVING", "IF", "IN", "INNER", "INSERT", "INTO",
      "IS", "JOIN", "LEFT", "LIKE", "NOT", "NULL", "ON", "OPTION", "OR", "ORDER", "OUTER", "PRINT",
      "RAISERROR", "RECONFIGURE", "RETURN", "RIGHT", "ROLLBACK", "SELECT", "SET", "THEN", "TOP",
      "TRUNCATE", "UNION", "UPDATE", "USE", "VALUES", "WHEN", "WHERE", "WHILE", "WITH", "SAVE",
      "WAITFOR", "PROCEDURE", "PROC", "VIEW", "CURSOR", "FOR", "OPEN", "CLOSE", "FETCH",
  };
  return words;
}

// Functions written without parentheses; bracketed, the same words name columns.
bool IsNiladicFunction(const std::string& upper_word) {
  // Checked only for unquoted words. Followed by "(", the same word is parsed as an ordinary
  // function call instead.
  return upper_word == "CURRENT_TIMESTAMP" || upper_word == "CURRENT_USER" || upper_word == "SESSION_USER" ||
         upper_word == "SYSTEM_USER" || upper_word == "USER";
}

struct TypeSpelling {
  const char* name;
  SqlType type;
  int default_size;
};

// ParseType keeps the last entry whose name matches, and CHARACTER reuses entry 14 (CHAR). A
// default_size of 1 gives char, varchar, nchar, nvarchar, binary and varbinary a length of 1 when
// none is written. kMaxSize makes TEXT, NTEXT and IMAGE (max) types.
const TypeSpelling kTypes[] = {
    {"INT", SqlType::Int, 0},           {"INTEGER", SqlType::Int, 0},
    {"BIGINT", SqlType::BigInt, 0},     {"SMALLINT", SqlType::SmallInt, 0},
    {"TINYINT", SqlType::TinyInt, 0},   {"BIT", SqlType::Bit, 0},
    {"FLOAT", SqlType::Float, 0},       {"REAL", SqlType::Real, 0},
    {"NUMERIC", SqlType::Numeric, 0},   {"DECIMAL", SqlType::Numeric, 0},
    {"MONEY", SqlType::Money, 0},       {"SMALLMONEY", SqlType::Money, 0},
    {"DATETIME", SqlType::DateTime, 0}, {"SMALLDATETIME", SqlType::SmallDateTime, 0},
    {"CHAR", SqlType::Char, 1},         {"VARCHAR", SqlType::VarChar, 1},
    {"NCHAR", SqlType::NChar, 1},       {"NVARCHAR", SqlType::NVarChar, 1},
    {"SYSNAME", SqlType::NVarChar, 128}, {"TEXT", SqlType::VarChar, kMaxSize},
    {"NTEXT", SqlType::NVarChar, kMaxSize}, {"BINARY", SqlType::Binary, 1},
    {"VARBINARY", SqlType::VarBinary, 1}, {"IMAGE", SqlType::VarBinary, kMaxSize},
    {"UNIQUEIDENTIFIER", SqlType::UniqueIdentifier, 0}, {"SQL_VARIANT", SqlType::SqlVariant, 0},
    {"DATE", SqlType::Date, 0},         {"TIME", SqlType::Time, 0},
    {"DATETIME2", SqlType::DateTime2, 0}, {"DATETIMEOFFSET", SqlType::DateTimeOffset, 0},
};

class Parser {
 public:
  // The session's QUOTED_IDENTIFIER setting retypes all double-quoted tokens before parsing
  // starts; a SET QUOTED_IDENTIFIER inside the batch re-applies it to the tokens after that SET.
  explicit Parser(std::vector<Token> tokens, const ParseOptions& options = {}) : t_(std::move(tokens)) {
    ApplyQuotedIdentifier(options.quoted_identifier);
  }

  // Semicolons between statements are skipped, and each one marks the next statement as
  // terminated. Only the first statement may be a procedure name without EXEC, and only when its
  // leading identifier starts no statement, is not a label (name:) and is not THROW. CREATE or
  // ALTER PROCEDURE or VIEW anywhere after the first statement throws 111; as the first statement
  // it must reach the end of the batch.
  void ParseAll(Batch* batch) {
    bool first = true;
    bool terminated = true;
    while (!AtEnd()) {
      if (IsSymbol(";")) {
        Advance();
        terminated = true;
        continue;
      }
      // Hands ParseOneStatement the news that the statement before lacked its ';', which a
      // following WITH needs.
      unterminated_ = !terminated;
      terminated = false;
      if (first && Peek().kind == TokenKind::Identifier && !IsStatementStart() && !IsSymbolAt(1, ":") &&
          !IsWord("THROW")) {
        batch->statements.push_back(ParseExecBody(Peek().line));  // bare procedure call
      } else if (const char* what = BatchOnlyStatement()) {
        if (!first) throw SyntaxError{111, Peek().line, what};
        batch->statements.push_back(ParseStatement());
        if (!AtEnd()) Fail();
      } else {
        batch->statements.push_back(ParseStatement());
      }
      first = false;
    }
    // Runs after the whole batch so that a GOTO may jump forward to a label declared further down.
    CheckLabels();
  }

  // Reads a list such as "@a int, @b nvarchar(10) OUTPUT" for ParseParameterDecls, with an
  // optional AS before each type. Empty text gives an empty list, and anything left after the last
  // parameter fails.
  std::vector<ParameterDecl> ParseParams() {
    std::vector<ParameterDecl> params;
    while (!AtEnd()) {
      ParameterDecl p;
      p.name = ExpectVariable();
      if (IsWord("AS")) Advance();
      p.type = ParseType();
      if (IsWord("OUTPUT") || IsWord("OUT")) {
        Advance();
        p.output = true;
      }
      params.push_back(std::move(p));
      if (!IsSymbol(",")) break;
      Advance();
    }
    if (!AtEnd()) Fail();
    return params;
  }

  // Used by ParseTypeName: the whole text must be exactly one type, so "int x" fails.
  TypeName ParseTypeOnly() {
    TypeName type = ParseType();
    if (!AtEnd()) Fail();
    return type;
  }

 private:
  // ---- token helpers
  const Token& Peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  // Peek clamps to the last token, which is End after a successful tokenize, so every lookahead
  // past the end sees End.
  bool AtEnd() const { return Peek().kind == TokenKind::End; }
  // Returns the current token and moves on, except from End, which stays current. The returned
  // reference stays valid because t_ is not resized while parsing.
  const Token& Advance() {
    const Token& tok = Peek();
    if (pos_ < t_.size() - 1) ++pos_;
    return tok;
  }
  // Matches unquoted identifiers only, ignoring case, so [BEGIN] or "select" under
  // QUOTED_IDENTIFIER ON is never taken as a keyword.
  bool IsWordAt(size_t ahead, const char* word) const {
    const Token& tok = Peek(ahead);
    return tok.kind == TokenKind::Identifier && !tok.quoted && strcasecmp(tok.text.c_str(), word) == 0;
  }
  bool IsWord(const char* word) const { return IsWordAt(0, word); }
  bool IsSymbol(const char* s) const { return Peek().kind == TokenKind::Symbol && Peek().text == s; }
  bool IsSymbolAt(size_t ahead, const char* s) const {
    return Peek(ahead).kind == TokenKind::Symbol && Peek(ahead).text == s;
  }
  bool IsReserved(const Token& tok) const {
    return tok.kind == TokenKind::Identifier && !tok.quoted && ReservedWords().count(platform::UpperText(tok.text)) > 0;
  }

  // Message 102 quotes the token where parsing stopped. At the end of the text it quotes the last
  // real token, since End has no text. Binary tokens are quoted as just "0x" because their text
  // holds raw bytes.
  [[noreturn]] void Fail() const {
    // SQL Server names the token where parsing stopped; at the end, the last one read.
    const Token& tok = AtEnd() && pos_ > 0 ? t_[pos_ - 1] : Peek();
    std::string near = tok.text;
    if (tok.kind == TokenKind::String) near = tok.text;
    if (tok.kind == TokenKind::Binary) near = "0x";
    throw SyntaxError{102, tok.line, near};
  }
  void ExpectWord(const char* word) {
    if (!IsWord(word)) Fail();
    Advance();
  }
  void ExpectSymbol(const char* s) {
    if (!IsSymbol(s)) Fail();
    Advance();
  }
  bool AcceptWord(const char* word) {
    if (!IsWord(word)) return false;
    Advance();
    return true;
  }
  bool AcceptSymbol(const char* s) {
    if (!IsSymbol(s)) return false;
    Advance();
    return true;
  }
  // Takes plain, bracketed or double-quoted names. An empty quoted name throws 1038 rather than
  // 102.
  std::string ExpectIdentifier() {
    if (Peek().kind != TokenKind::Identifier) Fail();
    // [] and "" name nothing: SQL Server refuses them before running the batch.
    if (Peek().quoted && Peek().text.empty()) throw SyntaxError{1038, Peek().line, ""};
    return Advance().text;
  }
  std::string ExpectVariable() {
    if (Peek().kind != TokenKind::Variable) Fail();
    return Advance().text;
  }

  // Counts recursion levels of statements, selects, joins and expressions together. The 1001st
  // nested level throws 191 before the native stack can run out, and the destructor undoes the
  // count even when an exception passes through.
  struct DepthGuard {
    explicit DepthGuard(Parser* p) : parser(p) {
      if (++parser->depth_ > kMaxDepth) {
        throw SyntaxError{191, parser->Peek().line, parser->Peek().text};
      }
    }
    ~DepthGuard() { --parser->depth_; }
    Parser* parser;
  };

  // Double-quoted tokens from here on: names under QUOTED_IDENTIFIER ON, strings under OFF.
  void ApplyQuotedIdentifier(bool on) {
    // Starts at pos_, so tokens already parsed keep their kind. With ON, "x" becomes a quoted
    // identifier; with OFF, it becomes a string literal whose text is x.
    for (size_t i = pos_; i < t_.size(); ++i) {
      if (!t_[i].double_quoted) continue;
      t_[i].kind = on ? TokenKind::Identifier : TokenKind::String;
      t_[i].quoted = on;
    }
  }

  // Words that begin a statement. They end optional trailing parts such as RETURN's value, EXEC's
  // argument list and a bare THROW, and they rule out the bare-procedure case in ParseAll.
  bool IsStatementStart() const {
    static const char* const starts[] = {
        "SELECT", "INSERT", "UPDATE", "DELETE", "SET", "DECLARE", "IF", "WHILE", "BEGIN", "PRINT",
        "RAISERROR", "USE", "EXEC", "EXECUTE", "RETURN", "BREAK", "CONTINUE", "COMMIT", "ROLLBACK",
        "CREATE", "DROP", "ALTER", "TRUNCATE", "DBCC", "RECONFIGURE", "END", "ELSE", "SAVE",
        "CHECKPOINT", "GRANT", "DEALLOCATE", "GOTO", "BACKUP", "RESTORE", "WAITFOR", "OPEN", "FETCH", "CLOSE",
        "WITH"};
    for (const char* s : starts)
      if (IsWord(s)) return true;
    return false;
  }

  // CREATE PROCEDURE and CREATE VIEW take their batch to themselves: the name of the
  // statement the message 111 gives, or null for any other statement.
  const char* BatchOnlyStatement() const {
    if (!IsWord("CREATE") && !IsWord("ALTER")) return nullptr;
    if (IsWordAt(1, "PROCEDURE") || IsWordAt(1, "PROC")) return IsWord("CREATE") ? "CREATE PROCEDURE" : "ALTER PROCEDURE";
    if (IsWordAt(1, "VIEW")) return IsWord("CREATE") ? "CREATE VIEW" : "ALTER VIEW";
    return nullptr;
  }

  // Every GOTO names a label of its batch or procedure, and no label is declared twice.
  void CheckLabels() {
    // Labels are compared without regard to case: Done: and DONE: in one batch throw 132 at the
    // second. A GOTO to a name that no label has throws 133 at the GOTO's line.
    std::set<std::string> labels;
    for (const auto& [name, line] : labels_)
      if (!labels.insert(platform::UpperText(name)).second) throw SyntaxError{132, line, name};
    for (const auto& [name, line] : gotos_)
      if (!labels.count(platform::UpperText(name))) throw SyntaxError{133, line, name};
  }

  // ---- statements
  StatementPtr Make(StmtKind kind, int line) {
    auto s = std::make_unique<Statement>();
    s->kind = kind;
    s->line = line;
    return s;
  }

  // Records where the statement ended, so ParseOneStatement can tell when THROW directly follows a
  // statement with no ';' between them.
  StatementPtr ParseStatement() {
    StatementPtr s = ParseOneStatement();
    last_statement_end_ = pos_;
    return s;
  }

  StatementPtr ParseOneStatement() {
    DepthGuard guard(this);
    // Takes the flag the caller set and clears it, so statements nested inside this one start out
    // as terminated unless their own loop says otherwise.
    bool unterminated = std::exchange(unterminated_, false);
    while (AcceptSymbol(";")) unterminated = false;
    int line = Peek().line;
    if (IsWord("WITH")) {
      // WITH also continues the statement before it (hints, options), so a common table
      // expression after another statement needs that statement closed by ';'.
      if (unterminated) throw SyntaxError{319, line, "with"};
      return ParseCommonTables(line);
    }
    if (IsWord("THROW")) {
      if (pos_ == last_statement_end_) Fail();  // the statement before THROW needs its semicolon
      return ParseThrow(line);
    }
    // A statement may open with "(" as a parenthesised SELECT, as in (SELECT 1) UNION SELECT 2.
    if (IsWord("SELECT") || IsSymbol("(")) {
      auto s = Make(StmtKind::Select, line);
      s->select = ParseSelect();
      return s;
    }
    // Any non-reserved identifier followed by a colon is a label; both tokens are consumed and the
    // label is recorded for CheckLabels.
    if (Peek().kind == TokenKind::Identifier && IsSymbolAt(1, ":") && !IsReserved(Peek())) {
      auto s = Make(StmtKind::Label, line);
      s->option = Advance().text;
      Advance();
      labels_.emplace_back(s->option, line);
      return s;
    }
    if (AcceptWord("GOTO")) {
      auto s = Make(StmtKind::Goto, line);
      s->option = ExpectIdentifier();
      gotos_.emplace_back(s->option, line);
      return s;
    }
    // Takes only a string or a variable after DELAY or TIME, read as one primary, so WAITFOR DELAY
    // '00:00:05' passes and a computed expression does not.
    if (AcceptWord("WAITFOR")) {
      auto s = Make(StmtKind::WaitFor, line);
      if (!IsWord("DELAY") && !IsWord("TIME")) Fail();
      s->words.push_back(platform::UpperText(Advance().text));
      if (Peek().kind != TokenKind::String && Peek().kind != TokenKind::Variable) Fail();
      s->args.push_back(ParsePrimary());
      return s;
    }
    if (AcceptWord("SAVE")) {
      if (!AcceptWord("TRAN") && !AcceptWord("TRANSACTION")) Fail();
      auto s = Make(StmtKind::SaveTran, line);
      s->option = ExpectIdentifier();
      return s;
    }
    if (AcceptWord("DECLARE")) return ParseDeclare(line);
    if (AcceptWord("SET")) return ParseSet(line);
    if (AcceptWord("IF")) {
      auto s = Make(StmtKind::If, line);
      s->condition = ParseExpr();
      s->body.push_back(ParseStatement());
      // Semicolons may sit between the THEN statement and ELSE, as in IF @x = 1 PRINT 'a'; ELSE
      // PRINT 'b'.
      while (AcceptSymbol(";")) {
      }
      if (AcceptWord("ELSE")) s->body.push_back(ParseStatement());
      return s;
    }
    if (AcceptWord("WHILE")) {
      auto s = Make(StmtKind::While, line);
      s->condition = ParseExpr();
      s->body.push_back(ParseStatement());
      return s;
    }
    if (IsWord("BEGIN")) return ParseBegin(line);
    if (IsWord("COMMIT") || IsWord("ROLLBACK")) {
      auto s = Make(IsWord("COMMIT") ? StmtKind::CommitTran : StmtKind::RollbackTran, line);
      Advance();
      // A transaction name is read only after TRAN, TRANSACTION or WORK and only if it is not
      // reserved, so COMMIT followed by SELECT leaves the SELECT for the next statement.
      if (AcceptWord("TRAN") || AcceptWord("TRANSACTION") || AcceptWord("WORK")) {
        if (Peek().kind == TokenKind::Identifier && !IsReserved(Peek())) s->option = Advance().text;
      }
      return s;
    }
    if (AcceptWord("PRINT")) {
      auto s = Make(StmtKind::Print, line);
      s->args.push_back(ParseExpr());
      return s;
    }
    if (AcceptWord("RAISERROR")) return ParseRaiserror(line);
    if (AcceptWord("USE")) {
      auto s = Make(StmtKind::Use, line);
      s->option = ExpectIdentifier();
      return s;
    }
    if (IsWord("EXEC") || IsWord("EXECUTE")) {
      Advance();
      return ParseExecBody(line);
    }
    if (AcceptWord("RETURN")) {
      auto s = Make(StmtKind::Return, line);
      // The value is optional: RETURN at the end, before ';' or before a statement word returns
      // without one.
      if (!AtEnd() && !IsSymbol(";") && !IsStatementStart()) s->args.push_back(ParseExpr());
      return s;
    }
    if (AcceptWord("BREAK")) return Make(StmtKind::Break, line);
    if (AcceptWord("CONTINUE")) return Make(StmtKind::Continue, line);
    if (AcceptWord("INSERT")) return ParseInsert(line);
    if (AcceptWord("UPDATE")) return ParseUpdate(line);
    if (AcceptWord("DELETE")) return ParseDelete(line);
    if (AcceptWord("CREATE")) return ParseCreate(line);
    if (AcceptWord("ALTER")) return ParseAlter(line);
    if (AcceptWord("DROP")) return ParseDrop(line);
    if (AcceptWord("TRUNCATE")) {
      ExpectWord("TABLE");
      auto s = Make(StmtKind::TruncateTable, line);
      s->target = ParseObjectName();
      return s;
    }
    if (AcceptWord("RECONFIGURE")) {
      auto s = Make(StmtKind::Reconfigure, line);
      if (AcceptWord("WITH")) s->words.push_back(platform::UpperText(ExpectIdentifier()));
      return s;
    }
    if (AcceptWord("DBCC")) return ParseDbcc(line);
    if (AcceptWord("OPEN")) return ParseCursorAction(StmtKind::OpenCursor, line);
    if (AcceptWord("CLOSE")) return ParseCursorAction(StmtKind::CloseCursor, line);
    if (AcceptWord("DEALLOCATE")) return ParseCursorAction(StmtKind::DeallocateCursor, line);
    if (AcceptWord("FETCH")) return ParseFetch(line);
    if (AcceptWord("BACKUP")) return ParseBackupOrRestore(line, true);
    if (AcceptWord("RESTORE")) return ParseBackupOrRestore(line, false);
    // No statement form matched the leading token.
    Fail();
  }

  // A value of a BACKUP/RESTORE clause: a string, a number or a variable.
  ExprPtr ParseBackupValue() {
    // Only the first token is checked, and then the whole expression is read, so 'C:\b\' + @name
    // is accepted as a device.
    const Token& tok = Peek();
    if (tok.kind != TokenKind::String && tok.kind != TokenKind::Integer && tok.kind != TokenKind::Variable) Fail();
    return ParseExpr();
  }

  // VERIFYONLY, FILELISTONLY and HEADERONLY exist only for RESTORE and take no database name. FILE
  // = and FILEGROUP = clauses may repeat, with or without commas between them. WITH options keep
  // upper-case keys and a null value when no = follows, while MOVE 'logical' TO 'physical' pairs
  // go to moves.
  StatementPtr ParseBackupOrRestore(int line, bool backup) {
    auto s = Make(backup ? StmtKind::Backup : StmtKind::Restore, line);
    s->backup = std::make_unique<BackupSpec>();
    BackupSpec& b = *s->backup;
    using Action = BackupSpec::Action;
    if (AcceptWord("DATABASE")) {
      b.action = Action::Database;
    } else if (AcceptWord("LOG") || AcceptWord("TRANSACTION")) {
      b.action = Action::Log;
    } else if (!backup && AcceptWord("VERIFYONLY")) {
      b.action = Action::VerifyOnly;
    } else if (!backup && AcceptWord("FILELISTONLY")) {
      b.action = Action::FileListOnly;
    } else if (!backup && AcceptWord("HEADERONLY")) {
      b.action = Action::HeaderOnly;
    } else {
      Fail();
    }
    if (b.action == Action::Database || b.action == Action::Log) {
      b.database = ExpectIdentifier();
      while (IsWord("FILE") || IsWord("FILEGROUP")) {
        std::string key = platform::UpperText(Advance().text);
        ExpectSymbol("=");
        b.files.emplace_back(key, ParseBackupValue());
        AcceptSymbol(",");
      }
    }
    if (!AcceptWord(backup ? "TO" : "FROM")) Fail();
    b.device_kind = platform::UpperText(ExpectIdentifier());
    if (b.device_kind != "DISK" && b.device_kind != "VIRTUAL_DEVICE") Fail();
    ExpectSymbol("=");
    b.device = ParseBackupValue();
    if (!AcceptWord("WITH")) return s;
    do {
      if (AcceptWord("MOVE")) {
        ExprPtr logical = ParseBackupValue();
        ExpectWord("TO");
        b.moves.emplace_back(std::move(logical), ParseBackupValue());
        continue;
      }
      std::string key = platform::UpperText(ExpectIdentifier());
      ExprPtr value;
      if (AcceptSymbol("=")) value = ParseBackupValue();
      b.options.emplace_back(key, std::move(value));
    } while (AcceptSymbol(","));
    return s;
  }

  // The statements up to END `word`, as a block.
  StatementPtr ParseBlockUntilEnd(const char* word, int line) {
    // Stops only at END followed by the given word. A plain BEGIN ... END inside is consumed by
    // its own ParseBegin, so its END is never mistaken for this one. Both closing words are
    // skipped, and running out of tokens first fails.
    auto block = Make(StmtKind::Block, line);
    bool terminated = true;
    while (true) {
      while (AcceptSymbol(";")) terminated = true;
      if (IsWord("END") && IsWordAt(1, word)) break;
      if (AtEnd()) Fail();
      unterminated_ = !terminated;
      terminated = false;
      block->body.push_back(ParseStatement());
    }
    Advance();
    Advance();
    return block;
  }

  // BEGIN TRY ... END TRY, then at once BEGIN CATCH ... END CATCH.
  StatementPtr ParseTryCatch(int line) {
    auto s = Make(StmtKind::TryCatch, line);
    s->body.push_back(ParseBlockUntilEnd("TRY", line));
    while (AcceptSymbol(";")) {
    }
    if (!IsWord("BEGIN") || !IsWordAt(1, "CATCH")) Fail();
    const int catch_line = Peek().line;
    Advance();
    Advance();
    ++catch_depth_;
    s->body.push_back(ParseBlockUntilEnd("CATCH", catch_line));
    --catch_depth_;
    return s;
  }

  // THROW [number, message, state]
  StatementPtr ParseThrow(int line) {
    ExpectWord("THROW");
    auto s = Make(StmtKind::Throw, line);
    // THROW with no arguments is a re-throw. It ends at the end of the batch, at a ';' or at the
    // next statement's first word; otherwise exactly three comma-separated expressions must
    // follow.
    if (AtEnd() || IsSymbol(";") || IsStatementStart()) {
      if (catch_depth_ == 0) throw SyntaxError{10704, line, ""};  // a re-throw needs a CATCH block around it
      return s;
    }
    s->args.push_back(ParseExpr());
    ExpectSymbol(",");
    s->args.push_back(ParseExpr());
    ExpectSymbol(",");
    s->args.push_back(ParseExpr());
    return s;
  }

  // BEGIN TRY and BEGIN TRAN are told apart by the word after BEGIN. Anything else opens a block
  // running to the next END at this level, with the same ';' tracking as ParseAll.
  StatementPtr ParseBegin(int line) {
    ExpectWord("BEGIN");
    if (AcceptWord("TRY")) return ParseTryCatch(line);
    if (AcceptWord("TRAN") || AcceptWord("TRANSACTION")) {
      auto s = Make(StmtKind::BeginTran, line);
      if (Peek().kind == TokenKind::Identifier && !IsReserved(Peek())) s->option = Advance().text;
      return s;
    }
    auto s = Make(StmtKind::Block, line);
    bool terminated = true;
    while (true) {
      while (AcceptSymbol(";")) terminated = true;
      if (AcceptWord("END")) break;
      if (AtEnd()) Fail();
      unterminated_ = !terminated;
      terminated = false;
      s->body.push_back(ParseStatement());
    }
    return s;
  }

  StatementPtr ParseDeclare(int line) {
    // DECLARE name CURSOR starts with an identifier, while variable declarations start with @.
    if (Peek().kind == TokenKind::Identifier) return ParseDeclareCursor(line);
    auto s = Make(StmtKind::Declare, line);
    do {
      Declaration d;
      d.name = ExpectVariable();
      AcceptWord("AS");
      // DECLARE @c CURSOR declares only the variable; a later SET @c = CURSOR ... supplies its
      // query.
      if (AcceptWord("CURSOR")) {
        d.is_cursor = true;
        s->declarations.push_back(std::move(d));
        continue;
      }
      if (AcceptWord("TABLE")) {
        d.is_table = true;
        d.columns = ParseTableElements(&d.unique_keys);
        s->declarations.push_back(std::move(d));
        continue;
      }
      d.type = ParseType();
      if (AcceptSymbol("=")) d.init = ParseExpr();
      s->declarations.push_back(std::move(d));
    } while (AcceptSymbol(","));
    return s;
  }

  StatementPtr ParseSet(int line) {
    // Assignments accept = and the compound operators; any other symbol, or a non-symbol after the
    // variable, fails.
    if (Peek().kind == TokenKind::Variable) {
      auto s = Make(StmtKind::SetVariable, line);
      Assignment a;
      a.variable = Advance().text;
      if (Peek().kind != TokenKind::Symbol) Fail();
      static const std::set<std::string> ops = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
      if (!ops.count(Peek().text)) Fail();
      a.op = Advance().text;
      // SET @c = CURSOR ... becomes a DeclareCursor statement named after the variable instead of
      // an assignment. Compound operators never reach this branch.
      if (a.op == "=" && AcceptWord("CURSOR")) return ParseCursorDefinition(a.variable, line);
      a.value = ParseExpr();
      s->assignments.push_back(std::move(a));
      return s;
    }
    auto s = Make(StmtKind::SetOption, line);
    s->option = platform::UpperText(ExpectIdentifier());
    if (s->option == "TRANSACTION") {  // SET TRANSACTION ISOLATION LEVEL <words>
      ExpectWord("ISOLATION");
      ExpectWord("LEVEL");
      // Reads words up to a reserved word or a statement start: READ COMMITTED gives words {READ,
      // COMMITTED}, and no word at all fails.
      while (Peek().kind == TokenKind::Identifier && !IsReserved(Peek()) && !IsStatementStart())
        s->words.push_back(platform::UpperText(Advance().text));
      if (s->words.empty()) Fail();
      return s;
    }
    // SET STATISTICS IO ON, SET IDENTITY_INSERT t ON, SET OFFSETS SELECT, FROM ON: the
    // names before the value go to words, the value last.
    if (s->option == "STATISTICS" || s->option == "IDENTITY_INSERT" || s->option == "OFFSETS") {
      if (s->option == "IDENTITY_INSERT") {
        ObjectName table = ParseObjectName();
        s->target = table;
      } else {
        do {
          s->words.push_back(platform::UpperText(ExpectIdentifier()));
        } while (AcceptSymbol(","));
      }
      if (!IsWord("ON") && !IsWord("OFF")) Fail();
      s->words.push_back(platform::UpperText(Advance().text));
      return s;
    }
    while (AcceptSymbol(",")) s->words.push_back(platform::UpperText(ExpectIdentifier()));  // SET A, B ON
    const Token& value = Peek();
    if (value.kind == TokenKind::Identifier) {
      // ON, OFF, dmy, ...; a language keeps its spelling for the message that refuses it.
      s->words.push_back(s->option == "LANGUAGE" ? Advance().text : platform::UpperText(Advance().text));
    } else if (value.kind == TokenKind::Integer || value.kind == TokenKind::Variable ||
               value.kind == TokenKind::String) {
      s->args.push_back(ParsePrimary());
    } else if (value.kind == TokenKind::Symbol && value.text == "-") {
      s->args.push_back(ParseUnary());
    } else if (value.kind == TokenKind::Binary) {  // SET CONTEXT_INFO 0x...
      s->args.push_back(ParsePrimary());
    } else {
      Fail();
    }
    // Only a SET that names QUOTED_IDENTIFIER or ANSI_DEFAULTS, as its option or among its words,
    // and ends in ON or OFF retypes the double-quoted tokens after it. For example, SET
    // ANSI_NULLS, QUOTED_IDENTIFIER OFF makes every later "x" a string. This happens at parse
    // time, for the rest of this batch.
    const bool on = !s->words.empty() && s->words.back() == "ON";
    bool names_quoting = s->option == "QUOTED_IDENTIFIER" || s->option == "ANSI_DEFAULTS";
    for (const std::string& w : s->words) names_quoting |= w == "QUOTED_IDENTIFIER" || w == "ANSI_DEFAULTS";
    if (names_quoting && !s->words.empty() && (on || s->words.back() == "OFF")) ApplyQuotedIdentifier(on);
    return s;
  }

  StatementPtr ParseRaiserror(int line) {
    auto s = Make(StmtKind::Raiserror, line);
    ExpectSymbol("(");
    s->args.push_back(ParseExpr());
    while (AcceptSymbol(",")) s->args.push_back(ParseExpr());
    ExpectSymbol(")");
    // RAISERROR needs at least message, severity and state, so fewer than three arguments fail.
    if (s->args.size() < 3) Fail();
    if (AcceptWord("WITH")) {
      do {
        s->words.push_back(platform::UpperText(ExpectIdentifier()));
      } while (AcceptSymbol(","));
    }
    return s;
  }

  // EXEC (expr) runs a string. Otherwise come an optional @rc =, then a procedure name or a
  // variable holding one, then arguments up to the end of the batch, a ';' or the next statement's
  // first word. Each argument may be named (@p = value), DEFAULT, or followed by OUTPUT.
  StatementPtr ParseExecBody(int line) {
    if (IsSymbol("(")) {  // EXEC ('text' + @x)
      auto s = Make(StmtKind::ExecString, line);
      Advance();
      s->args.push_back(ParseExpr());
      ExpectSymbol(")");
      return s;
    }
    auto s = Make(StmtKind::Exec, line);
    // @rc = is taken as the return variable only when = follows the variable; EXEC @proc alone
    // names the procedure through a variable.
    if (Peek().kind == TokenKind::Variable) {
      if (IsSymbolAt(1, "=")) {
        s->return_variable = Advance().text;
        Advance();
      }
    }
    if (Peek().kind == TokenKind::Variable) {
      s->procedure_variable = Advance().text;
    } else {
      s->target = ParseObjectName();
    }
    if (AtEnd() || IsSymbol(";") || (IsStatementStart() && !IsWord("DEFAULT"))) return s;
    do {
      ExecArg arg;
      if (Peek().kind == TokenKind::Variable && IsSymbolAt(1, "=")) {
        arg.name = Advance().text;
        Advance();
      }
      if (AcceptWord("DEFAULT")) {
        // a null value stands for the parameter's default
      } else if (Peek().kind == TokenKind::Identifier && !IsSymbolAt(1, "(") && !IsSymbolAt(1, ".") &&
                 !IsReserved(Peek())) {
        // A bare word is a character constant: EXEC xp_msver Platform.
        auto e = std::make_unique<Expr>();
        e->value = Value::Text(Advance().text);
        e->literal_type = SqlType::NVarChar;
        arg.value = std::move(e);
      } else {
        arg.value = ParseExpr();
      }
      if (AcceptWord("OUTPUT") || AcceptWord("OUT")) arg.output = true;
      s->exec_args.push_back(std::move(arg));
    } while (AcceptSymbol(","));
    if (AcceptWord("WITH")) {
      do {
        s->words.push_back(platform::UpperText(ExpectIdentifier()));
      } while (AcceptSymbol(","));
    }
    return s;
  }

  // INSERT BULK table (column type [COLLATE name] [NULL | NOT NULL], ...) [WITH (options)],
  // which a bulk load's rows follow as a message of their own.
  StatementPtr ParseInsertBulk(int line) {
    // The COLLATE name is read and dropped. Columns are nullable unless NOT NULL is written.
    auto s = Make(StmtKind::InsertBulk, line);
    s->target = ParseObjectName();
    ExpectSymbol("(");
    do {
      ColumnDef c;
      c.name = ExpectIdentifier();
      c.type = ParseType();
      if (AcceptWord("COLLATE")) ExpectIdentifier();
      if (AcceptWord("NOT")) {
        ExpectWord("NULL");
        c.nullable = false;
      } else {
        AcceptWord("NULL");
      }
      s->column_defs.push_back(std::move(c));
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    if (AcceptWord("WITH")) {
      ExpectSymbol("(");
      do {
        s->words.push_back(platform::UpperText(ExpectIdentifier()));
        // The value after = is a single token, skipped without being kept.
        if (AcceptSymbol("=")) Advance();  // ROWS_PER_BATCH = n, KILOBYTES_PER_BATCH = n
        if (s->words.back() == "ORDER") {  // ORDER (column [ASC | DESC], ...): a hint only
          ExpectSymbol("(");
          int depth = 1;
          // Skips the column list by counting parentheses, starting at depth 1 after the "("
          // already taken; the loop also consumes the closing ")".
          while (depth > 0 && !AtEnd()) {
            if (IsSymbol("(")) ++depth;
            if (IsSymbol(")")) --depth;
            Advance();
          }
        }
      } while (AcceptSymbol(","));
      ExpectSymbol(")");
    }
    return s;
  }

  StatementPtr ParseInsert(int line) {
    // BULK counts as the keyword only when a non-reserved name follows it, so INSERT bulk VALUES
    // (1) inserts into a table named bulk.
    if (IsWord("BULK") && Peek(1).kind == TokenKind::Identifier && !IsReserved(Peek(1)) && !IsWordAt(1, "DEFAULT")) {
      Advance();
      return ParseInsertBulk(line);
    }
    auto s = Make(StmtKind::Insert, line);
    AcceptWord("INTO");
    s->target = ParseObjectName();
    // A "(" followed by SELECT is the source query, not a column list.
    if (IsSymbol("(") && !IsWordAt(1, "SELECT")) {
      Advance();
      do {
        s->columns.push_back(ExpectIdentifier());
      } while (AcceptSymbol(","));
      ExpectSymbol(")");
    }
    if (AcceptWord("VALUES")) {
      do {
        ExpectSymbol("(");
        std::vector<ExprPtr> row;
        do {
          // DEFAULT in a VALUES row is stored as a null expression for the executor to fill in.
          if (AcceptWord("DEFAULT")) {
            row.push_back(nullptr);
          } else {
            row.push_back(ParseExpr());
          }
        } while (AcceptSymbol(","));
        ExpectSymbol(")");
        s->rows.push_back(std::move(row));
      } while (AcceptSymbol(","));
    } else if (IsWord("SELECT") || IsSymbol("(")) {
      s->select = ParseSelect();
    } else if (IsWord("EXEC") || IsWord("EXECUTE")) {
      int exec_line = Peek().line;
      Advance();
      s->exec = ParseExecBody(exec_line);
    } else if (AcceptWord("DEFAULT")) {
      ExpectWord("VALUES");
      s->default_values = true;
    } else {
      Fail();
    }
    return s;
  }

  // TOP here must be parenthesised, unlike TOP in SELECT.
  void ParseOptionalTop(Statement* s) {
    if (!AcceptWord("TOP")) return;
    ExpectSymbol("(");
    s->top = ParseExpr();
    ExpectSymbol(")");
  }

  // Each SET item assigns either a column, whose dotted parts allow alias.column, or a variable,
  // using = or a compound operator. SET x = DEFAULT leaves the value null.
  StatementPtr ParseUpdate(int line) {
    auto s = Make(StmtKind::Update, line);
    ParseOptionalTop(s.get());
    s->target = ParseObjectName();
    ExpectWord("SET");
    do {
      Assignment a;
      if (Peek().kind == TokenKind::Variable) {
        a.variable = Advance().text;
      } else {
        a.column.push_back(ExpectIdentifier());
        while (AcceptSymbol(".")) a.column.push_back(ExpectIdentifier());
      }
      if (Peek().kind != TokenKind::Symbol) Fail();
      static const std::set<std::string> ops = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
      if (!ops.count(Peek().text)) Fail();
      a.op = Advance().text;
      if (!AcceptWord("DEFAULT")) a.value = ParseExpr();
      s->assignments.push_back(std::move(a));
    } while (AcceptSymbol(","));
    if (AcceptWord("FROM")) s->from = ParseFromList();
    if (AcceptWord("WHERE")) ParseWhere(s.get());
    return s;
  }

  StatementPtr ParseDelete(int line) {
    auto s = Make(StmtKind::Delete, line);
    ParseOptionalTop(s.get());
    // DELETE [FROM] t [FROM list]: the first FROM is optional, and a second one brings the joined
    // sources used to pick rows.
    AcceptWord("FROM");
    s->target = ParseObjectName();
    if (AcceptWord("FROM")) s->from = ParseFromList();
    if (AcceptWord("WHERE")) ParseWhere(s.get());
    return s;
  }

  // WHERE condition, or WHERE CURRENT OF [GLOBAL] cursor.
  void ParseWhere(Statement* s) {
    // CURRENT OF needs both words, so a condition such as current = 1 on a column named current
    // still parses as an expression.
    if (!IsWord("CURRENT") || !IsWordAt(1, "OF")) {
      s->where = ParseExpr();
      return;
    }
    Advance();
    Advance();
    s->cursor = ParseCursorName();
  }

  // ---- cursors
  std::unique_ptr<CursorSpec> ParseCursorName() {
    auto c = std::make_unique<CursorSpec>();
    // GLOBAL is read as the scope word only when something that could be a name follows. In CLOSE
    // GLOBAL at the end of the batch, before ';' or before a statement word, GLOBAL is the
    // cursor's own name.
    if (IsWord("GLOBAL") && Peek(1).kind != TokenKind::End && !IsSymbolAt(1, ";") && !IsStatementStartAt(1)) {
      Advance();
      c->global = true;
    }
    c->name = Peek().kind == TokenKind::Variable ? Advance().text : ExpectIdentifier();
    return c;
  }
  // Looks ahead by moving pos_ and restoring it, because IsStatementStart reads only the current
  // token.
  bool IsStatementStartAt(size_t ahead) {
    size_t saved = pos_;
    pos_ = std::min(pos_ + ahead, t_.size() - 1);
    bool start = IsStatementStart();
    pos_ = saved;
    return start;
  }

  StatementPtr ParseCursorAction(StmtKind kind, int line) {
    auto s = Make(kind, line);
    s->cursor = ParseCursorName();
    return s;
  }

  // DECLARE name [INSENSITIVE] [SCROLL] CURSOR [options] FOR select [FOR ...]
  StatementPtr ParseDeclareCursor(int line) {
    std::string name = ExpectIdentifier();
    std::vector<std::string> leading;
    while (IsWord("INSENSITIVE") || IsWord("SCROLL")) leading.push_back(platform::UpperText(Advance().text));
    ExpectWord("CURSOR");
    auto s = ParseCursorDefinition(name, line);
    s->cursor->options.insert(s->cursor->options.begin(), leading.begin(), leading.end());
    return s;
  }

  // After CURSOR: the options, FOR select, and FOR READ ONLY / FOR UPDATE [OF columns].
  StatementPtr ParseCursorDefinition(const std::string& name, int line) {
    static const std::set<std::string> kOptions = {"LOCAL", "GLOBAL", "FORWARD_ONLY", "SCROLL", "STATIC",
                                                   "KEYSET", "DYNAMIC", "FAST_FORWARD", "READ_ONLY",
                                                   "SCROLL_LOCKS", "OPTIMISTIC", "TYPE_WARNING"};
    auto s = Make(StmtKind::DeclareCursor, line);
    s->cursor = std::make_unique<CursorSpec>();
    CursorSpec& c = *s->cursor;
    c.name = name;
    // Every word up to FOR must be a known cursor option. The SELECT that follows stops at the
    // next FOR, a reserved word, which leaves FOR READ ONLY or FOR UPDATE [OF columns] to the code
    // below.
    while (!IsWord("FOR")) {
      if (Peek().kind != TokenKind::Identifier || !kOptions.count(platform::UpperText(Peek().text))) Fail();
      c.options.push_back(platform::UpperText(Advance().text));
    }
    ExpectWord("FOR");
    c.select = ParseSelect();
    if (AcceptWord("FOR")) {
      if (AcceptWord("READ")) {
        ExpectWord("ONLY");
        c.read_only = true;
      } else {
        ExpectWord("UPDATE");
        c.for_update = true;
        if (AcceptWord("OF")) {
          do {
            c.update_columns.push_back(ExpectIdentifier());
          } while (AcceptSymbol(","));
        }
      }
    }
    return s;
  }

  // FETCH [[NEXT | PRIOR | FIRST | LAST | ABSOLUTE n | RELATIVE n] FROM] cursor [INTO @a, ...]
  StatementPtr ParseFetch(int line) {
    auto s = Make(StmtKind::FetchCursor, line);
    std::string direction = "NEXT";
    ExprPtr offset;
    // Tries the plain directions in turn; once one is accepted, given keeps the rest from being
    // tried.
    static const char* const kPlain[] = {"NEXT", "PRIOR", "FIRST", "LAST"};
    bool given = false;
    for (const char* word : kPlain) {
      if (!given && AcceptWord(word)) {
        direction = word;
        given = true;
      }
    }
    if (!given && (IsWord("ABSOLUTE") || IsWord("RELATIVE"))) {
      direction = platform::UpperText(Advance().text);
      // The offset is a single unary term, so 5, -1 or @n is accepted but 1 + 1 is not.
      offset = ParseUnary();
      given = true;
    }
    // After an explicit direction FROM is required, otherwise it is optional: FETCH c and FETCH
    // FROM c both fetch NEXT.
    if (given) ExpectWord("FROM");
    else AcceptWord("FROM");
    s->cursor = ParseCursorName();
    s->cursor->fetch = direction;
    s->cursor->offset = std::move(offset);
    if (AcceptWord("INTO")) {
      do {
        s->cursor->into.push_back(ExpectVariable());
      } while (AcceptSymbol(","));
    }
    return s;
  }

  StatementPtr ParseCreate(int line) {
    if (AcceptWord("PROCEDURE") || AcceptWord("PROC")) return ParseProcedure(line, false);
    if (AcceptWord("VIEW")) return ParseView(line);
    if (AcceptWord("TABLE")) return ParseCreateTable(line);
    if (AcceptWord("DATABASE")) return ParseCreateDatabase(line);
    if (AcceptWord("LOGIN")) {
      auto s = Make(StmtKind::CreateLogin, line);
      s->names.push_back(ExpectIdentifier());
      ExpectWord("WITH");
      do {
        std::string option = platform::UpperText(ExpectIdentifier());
        ExpectSymbol("=");
        if (option == "PASSWORD") {
          if (Peek().kind != TokenKind::String) Fail();
          s->password = Advance().text;
          while (IsWord("MUST_CHANGE") || IsWord("HASHED")) Advance();
        } else if (option == "DEFAULT_DATABASE") {
          s->default_database = ExpectIdentifier();
        } else {
          // Any other option's value is one token, skipped.
          Advance();  // CHECK_POLICY = OFF, DEFAULT_LANGUAGE = x, ...
        }
      } while (AcceptSymbol(","));
      if (s->password.empty() && s->names.empty()) Fail();
      return s;
    }
    Fail();
  }

  StatementPtr ParseCreateTable(int line) {
    auto s = Make(StmtKind::CreateTable, line);
    s->target = ParseObjectName();
    s->column_defs = ParseTableElements(&s->unique_keys);
    if (AcceptWord("ON")) s->filegroup = ExpectIdentifier();
    return s;
  }

  // "(" column definitions and table constraints ")"
  std::vector<ColumnDef> ParseTableElements(std::vector<UniqueKey>* unique_keys) {
    // A table-level PRIMARY KEY is held until all columns are read, because it may name columns
    // declared after it. UNIQUE keys go to unique_keys. FOREIGN KEY, CHECK and other constraints
    // are skipped, and a later table PRIMARY KEY overwrites an earlier one.
    std::vector<ColumnDef> columns;
    TableKey key;
    ExpectSymbol("(");
    do {
      // In CONSTRAINT name PRIMARY KEY, the keyword sits two tokens ahead.
      if (IsWord("PRIMARY") || (IsWord("CONSTRAINT") && IsWordAt(2, "PRIMARY"))) {
        key = ParseTableKey();
        continue;
      }
      if (IsWord("UNIQUE") || (IsWord("CONSTRAINT") && IsWordAt(2, "UNIQUE"))) {
        unique_keys->push_back(ParseTableUniqueKey());
        continue;
      }
      if (IsWord("CONSTRAINT") || IsWord("UNIQUE") || IsWord("FOREIGN") || IsWord("CHECK")) {
        SkipConstraint();
        continue;
      }
      columns.push_back(ParseColumnDef(unique_keys));
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    ApplyTableKey(key, columns);
    return columns;
  }

  struct TableKey {
    std::string name;
    bool nonclustered = false;
    std::vector<std::string> columns;
    std::vector<bool> descending;
  };

  // [CONSTRAINT name] PRIMARY KEY [CLUSTERED | NONCLUSTERED] (column [ASC | DESC], ...)
  TableKey ParseTableKey() {
    TableKey key;
    if (AcceptWord("CONSTRAINT")) key.name = ExpectIdentifier();
    ExpectWord("PRIMARY");
    ExpectWord("KEY");
    // CLUSTERED leaves nonclustered false; otherwise a following NONCLUSTERED sets it.
    if (!AcceptWord("CLUSTERED")) key.nonclustered = AcceptWord("NONCLUSTERED");
    ExpectSymbol("(");
    do {
      key.columns.push_back(ExpectIdentifier());
      // ASC or no word gives false and DESC gives true.
      key.descending.push_back(!AcceptWord("ASC") && AcceptWord("DESC"));
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    return key;
  }

  // [CONSTRAINT name] UNIQUE [CLUSTERED | NONCLUSTERED] (column [ASC | DESC], ...)
  UniqueKey ParseTableUniqueKey() {
    UniqueKey key;
    if (AcceptWord("CONSTRAINT")) key.name = ExpectIdentifier();
    ExpectWord("UNIQUE");
    if (!AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
    ExpectSymbol("(");
    do {
      key.columns.push_back(ExpectIdentifier());
      if (!AcceptWord("ASC")) AcceptWord("DESC");
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    return key;
  }

  // A table's key goes to its columns: one column's as if declared with it, several by
  // their places. A key over an identity column and others stays unkept, as SQLite's
  // row numbering needs the identity column to be the key alone.
  static void ApplyTableKey(const TableKey& key, std::vector<ColumnDef>& columns) {
    // Example: PRIMARY KEY (a, b DESC) gives a key_position 1 and b key_position 2 with
    // key_descending, and both get the constraint name. A one-column key instead sets primary_key
    // on that column, exactly as if it had been declared on the column.
    std::vector<ColumnDef*> keyed;
    for (const std::string& name : key.columns)
      for (ColumnDef& c : columns)
        if (SameText(c.name, name)) keyed.push_back(&c);
    // A key name that matches no column leaves keyed shorter than the key's list, and then no
    // column is marked.
    if (keyed.empty() || keyed.size() != key.columns.size()) return;
    if (keyed.size() > 1)
      for (const ColumnDef* c : keyed)
        if (c->identity) return;
    for (size_t i = 0; i < keyed.size(); ++i) {
      keyed[i]->constraint_name = key.name;
      keyed[i]->nonclustered = key.nonclustered;
      keyed[i]->key_descending = key.descending[i];
      if (keyed.size() == 1) keyed[i]->primary_key = true;
      else keyed[i]->key_position = static_cast<int>(i) + 1;
    }
  }

  // Other table constraints are accepted for compatibility; the stand-in keeps none.
  void SkipConstraint() {
    // Advances to the ',' or ')' that ends this element at depth zero and leaves it for
    // ParseTableElements; running out of tokens fails.
    int depth = 0;
    while (!AtEnd()) {
      if (IsSymbol("(")) ++depth;
      if (IsSymbol(")")) {
        if (depth == 0) return;
        --depth;
      }
      if (IsSymbol(",") && depth == 0) return;
      Advance();
    }
    Fail();
  }

  // Column options may come in any order and repeat, and a later one overrides an earlier one.
  // IDENTITY also makes the column NOT NULL. A CONSTRAINT name applies to the PRIMARY KEY or
  // UNIQUE that follows it.
  ColumnDef ParseColumnDef(std::vector<UniqueKey>* unique_keys) {
    ColumnDef c;
    c.name = ExpectIdentifier();
    c.type = ParseType();
    std::string constraint_name;
    while (true) {
      if (AcceptWord("NULL")) {
        c.nullable = true;
        c.nullability_written = true;
      } else if (IsWord("NOT") && IsWordAt(1, "NULL")) {
        Advance();
        Advance();
        c.nullable = false;
        c.nullability_written = true;
      } else if (AcceptWord("IDENTITY")) {
        c.identity = true;
        c.nullable = false;
        if (AcceptSymbol("(")) {
          // std::stoll throws out_of_range for a seed beyond int64, which Run reports as message
          // 102.
          c.identity_seed = std::stoll(ExpectInteger());
          ExpectSymbol(",");
          c.identity_step = std::stoll(ExpectInteger());
          ExpectSymbol(")");
        }
      } else if (AcceptWord("PRIMARY")) {
        ExpectWord("KEY");
        c.primary_key = true;
        c.constraint_name = constraint_name;
        if (!AcceptWord("CLUSTERED")) c.nonclustered = AcceptWord("NONCLUSTERED");
      } else if (AcceptWord("UNIQUE")) {
        if (!AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
        unique_keys->push_back(UniqueKey{constraint_name, {c.name}});
      } else if (AcceptWord("DEFAULT")) {
        // The default is one primary: a literal, a variable, a function call or a parenthesised
        // expression. DEFAULT -1 fails at the minus, while DEFAULT (-1) passes.
        c.default_value = ParsePrimary();
      } else if (AcceptWord("CONSTRAINT")) {
        constraint_name = ExpectIdentifier();  // names the constraint that follows
      } else if (AcceptWord("COLLATE")) {
        c.collation = ExpectIdentifier();
      } else {
        break;
      }
    }
    return c;
  }

  // Keeps a leading minus, so the tokens - and 5 give "-5" for stoll.
  std::string ExpectInteger() {
    bool negative = AcceptSymbol("-");
    if (Peek().kind != TokenKind::Integer) Fail();
    return (negative ? "-" : "") + Advance().text;
  }

  // Values are kept as written text: SIZE = 10 MB gives "10MB", FILEGROWTH = 10% gives "10%", and
  // a quoted FILENAME keeps its path. An unknown key fails.
  FileSpec ParseFileSpec() {
    FileSpec f;
    ExpectSymbol("(");
    do {
      std::string key = platform::UpperText(ExpectIdentifier());
      ExpectSymbol("=");
      std::string value;
      const Token& tok = Peek();
      if (tok.kind == TokenKind::String || tok.kind == TokenKind::Identifier) {
        value = Advance().text;
      } else if (tok.kind == TokenKind::Integer || tok.kind == TokenKind::Decimal) {
        value = Advance().text;
        if (Peek().kind == TokenKind::Identifier && !IsReserved(Peek())) {
          value += platform::UpperText(Advance().text);  // 10 MB
        } else if (AcceptSymbol("%")) {
          value += "%";
        }
      } else {
        Fail();
      }
      if (key == "NAME") f.name = value;
      else if (key == "FILENAME") f.filename = value;
      else if (key == "SIZE") f.size = value;
      else if (key == "MAXSIZE") f.maxsize = value;
      else if (key == "FILEGROWTH") f.filegrowth = value;
      else Fail();
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    return f;
  }

  // Files after ON go to the PRIMARY group until a FILEGROUP word closes that group and opens a
  // new one. So ON (a), FILEGROUP g DEFAULT (b) gives PRIMARY holding a and g holding b, marked as
  // the default. If FILEGROUP comes first, an empty PRIMARY group is still pushed.
  StatementPtr ParseCreateDatabase(int line) {
    auto s = Make(StmtKind::CreateDatabase, line);
    s->names.push_back(ExpectIdentifier());
    if (AcceptWord("ON")) {
      FileGroupSpec group;
      group.name = "PRIMARY";
      AcceptWord("PRIMARY");
      while (true) {
        if (AcceptWord("FILEGROUP")) {
          s->filegroups.push_back(std::move(group));
          group = FileGroupSpec();
          group.name = ExpectIdentifier();
          if (AcceptWord("DEFAULT")) group.is_default = true;
        }
        group.files.push_back(ParseFileSpec());
        if (!AcceptSymbol(",")) break;
      }
      s->filegroups.push_back(std::move(group));
    }
    if (AcceptWord("LOG")) {
      ExpectWord("ON");
      do {
        s->log_files.push_back(ParseFileSpec());
      } while (AcceptSymbol(","));
    }
    if (AcceptWord("COLLATE")) s->collation = ExpectIdentifier();
    return s;
  }

  // After CREATE PROCEDURE or ALTER PROCEDURE: name, parameters, options, AS and the body,
  // which is the rest of the batch.
  StatementPtr ParseProcedure(int line, bool alter) {
    auto s = Make(StmtKind::CreateProcedure, line);
    if (alter) s->words.push_back("ALTER");
    s->target = ParseObjectName();
    if (AcceptSymbol(";")) ExpectInteger();  // a group number
    bool parenthesised = AcceptSymbol("(");
    if (Peek().kind == TokenKind::Variable) {
      do {
        ProcedureParam p;
        p.name = ExpectVariable();
        AcceptWord("AS");
        p.type = ParseType();
        AcceptWord("VARYING");
        if (AcceptSymbol("=")) {
          if (Peek().kind == TokenKind::Identifier && !IsReserved(Peek())) {
            p.default_value = Literal(Value::Text(Advance().text), SqlType::NVarChar);  // = bare word
          } else {
            p.default_value = ParseUnary();
          }
        }
        if (AcceptWord("OUTPUT") || AcceptWord("OUT")) p.output = true;
        AcceptWord("READONLY");
        s->params.push_back(std::move(p));
      } while (AcceptSymbol(","));
    }
    if (parenthesised) ExpectSymbol(")");
    if (AcceptWord("WITH")) {
      do {
        if (AcceptWord("EXECUTE") || AcceptWord("EXEC")) {
          ExpectWord("AS");
          // Skips the one token naming whom the procedure runs as.
          Advance();  // CALLER, SELF, OWNER or 'user'
        } else {
          s->words.push_back(platform::UpperText(ExpectIdentifier()));  // RECOMPILE, ENCRYPTION
        }
      } while (AcceptSymbol(","));
    }
    if (AcceptWord("FOR")) ExpectWord("REPLICATION");
    ExpectWord("AS");
    bool terminated = true;
    // The body runs to the end of the batch with the same ';' tracking as ParseAll, so nothing can
    // follow the procedure.
    while (!AtEnd()) {
      if (AcceptSymbol(";")) {
        terminated = true;
        continue;
      }
      unterminated_ = !terminated;
      terminated = false;
      s->body.push_back(ParseStatement());
    }
    return s;
  }

  // Takes one optional ';' after the SELECT; ParseAll then requires the end of the batch.
  StatementPtr ParseView(int line) {
    auto s = Make(StmtKind::CreateView, line);
    s->target = ParseObjectName();
    if (AcceptSymbol("(")) {
      do {
        s->columns.push_back(ExpectIdentifier());
      } while (AcceptSymbol(","));
      ExpectSymbol(")");
    }
    if (AcceptWord("WITH")) {
      do {
        ExpectIdentifier();  // SCHEMABINDING, ENCRYPTION, VIEW_METADATA
      } while (AcceptSymbol(","));
    }
    ExpectWord("AS");
    s->select = ParseSelect();
    AcceptSymbol(";");
    return s;
  }

  StatementPtr ParseAlter(int line) {
    if (AcceptWord("PROCEDURE") || AcceptWord("PROC")) return ParseProcedure(line, true);
    ExpectWord("DATABASE");
    auto s = Make(StmtKind::AlterDatabase, line);
    s->names.push_back(ExpectIdentifier());
    if (AcceptWord("SET")) {
      s->option = "SET";
      do {
        std::string word = platform::UpperText(ExpectIdentifier());
        s->words.push_back(word);
        // Each option reads words until a reserved word, a statement start or ','. FULL is
        // reserved but still accepted, so RECOVERY FULL gives {RECOVERY, FULL}, and in SET
        // SINGLE_USER WITH ROLLBACK IMMEDIATE the reserved WITH ends the words.
        while (Peek().kind == TokenKind::Identifier && (!IsReserved(Peek()) || IsWord("FULL")) && !IsStatementStart())
          s->words.push_back(platform::UpperText(Advance().text));  // RECOVERY SIMPLE, RECOVERY FULL, MULTI_USER
      } while (AcceptSymbol(","));
      if (AcceptWord("WITH")) {  // ROLLBACK IMMEDIATE, ROLLBACK AFTER n [SECONDS], NO_WAIT
        if (AcceptWord("ROLLBACK")) {
          if (AcceptWord("AFTER")) {
            ExpectInteger();
            AcceptWord("SECONDS");
          } else {
            ExpectWord("IMMEDIATE");
          }
          s->termination = "ROLLBACK";
        } else {
          ExpectWord("NO_WAIT");
          s->termination = "NO_WAIT";
        }
      }
      return s;
    }
    if (AcceptWord("ADD")) {
      if (AcceptWord("FILEGROUP")) {
        s->option = "ADD FILEGROUP";
        FileGroupSpec group;
        group.name = ExpectIdentifier();
        s->filegroups.push_back(std::move(group));
        return s;
      }
      // ADD FILE and ADD LOG FILE put every file in one group named PRIMARY, unless TO FILEGROUP
      // names another.
      bool log = AcceptWord("LOG");
      ExpectWord("FILE");
      s->option = log ? "ADD LOG FILE" : "ADD FILE";
      FileGroupSpec group;
      group.name = "PRIMARY";
      do {
        group.files.push_back(ParseFileSpec());
      } while (AcceptSymbol(","));
      if (AcceptWord("TO")) {
        ExpectWord("FILEGROUP");
        group.name = ExpectIdentifier();
      }
      s->filegroups.push_back(std::move(group));
      return s;
    }
    Fail();
  }

  bool AcceptIfExists() {
    if (!IsWord("IF") || !IsWordAt(1, "EXISTS")) return false;
    Advance();
    Advance();
    return true;
  }

  StatementPtr ParseDrop(int line) {
    // DROP PROCEDURE, PROC, VIEW and FUNCTION share the same IF EXISTS check and comma-separated
    // target list.
    if (IsWord("PROCEDURE") || IsWord("PROC") || IsWord("VIEW") || IsWord("FUNCTION")) {
      auto s = Make(IsWord("VIEW") ? StmtKind::DropView : IsWord("FUNCTION") ? StmtKind::DropFunction : StmtKind::DropProcedure, line);
      Advance();
      s->if_exists = AcceptIfExists();
      do {
        s->targets.push_back(ParseObjectName());
      } while (AcceptSymbol(","));
      return s;
    }
    if (AcceptWord("TABLE")) {
      auto s = Make(StmtKind::DropTable, line);
      if (IsWord("IF") && IsWordAt(1, "EXISTS")) {
        Advance();
        Advance();
        s->if_exists = true;
      }
      do {
        s->targets.push_back(ParseObjectName());
      } while (AcceptSymbol(","));
      return s;
    }
    if (AcceptWord("DATABASE")) {
      auto s = Make(StmtKind::DropDatabase, line);
      s->if_exists = AcceptIfExists();
      do {
        s->names.push_back(ExpectIdentifier());
      } while (AcceptSymbol(","));
      return s;
    }
    Fail();
  }

  // Inside the parentheses, a bare word not followed by "(" becomes a text literal, as in DBCC
  // CHECKDB(master). Anything else is an expression; WITH options are kept upper case.
  StatementPtr ParseDbcc(int line) {
    auto s = Make(StmtKind::Dbcc, line);
    s->option = platform::UpperText(ExpectIdentifier());
    if (AcceptSymbol("(")) {
      if (!IsSymbol(")")) {
        do {
          if (Peek().kind == TokenKind::Identifier && !IsSymbolAt(1, "(")) {
            auto e = std::make_unique<Expr>();
            e->value = Value::Text(Advance().text);
            e->literal_type = SqlType::NVarChar;
            s->args.push_back(std::move(e));
          } else {
            s->args.push_back(ParseExpr());
          }
        } while (AcceptSymbol(","));
      }
      ExpectSymbol(")");
    }
    if (AcceptWord("WITH")) {
      do {
        s->words.push_back(platform::UpperText(ExpectIdentifier()));
      } while (AcceptSymbol(","));
    }
    return s;
  }

  // ---- names and types
  ObjectName ParseObjectName() {
    // @t names a table variable, but @@ names are not table variables. Parts are read right to
    // left: a.b.c.d gives name d, schema c and database b, with a dropped. Two dots in a row leave
    // an empty part, as in master..x, and five parts fail.
    if (Peek().kind == TokenKind::Variable && Peek().text.rfind("@@", 0) != 0) {  // a table variable
      ObjectName n;
      n.name = Advance().text;
      return n;
    }
    if (IsReserved(Peek())) Fail();
    std::vector<std::string> parts;
    parts.push_back(ExpectIdentifier());
    while (IsSymbol(".")) {
      Advance();
      if (IsSymbol(".")) {
        parts.push_back("");  // master..x
        continue;
      }
      parts.push_back(ExpectIdentifier());
    }
    if (parts.size() > 4 || parts.back().empty()) Fail();
    ObjectName n;
    n.name = parts.back();
    if (parts.size() >= 2) n.schema = parts[parts.size() - 2];
    if (parts.size() >= 3) n.database = parts[parts.size() - 3];
    return n;
  }

  // `in_conversion`: CAST and CONVERT, where text and binary types without a length are
  // 30 long instead of 1.
  TypeName ParseType(bool in_conversion = false) {
    if (Peek().kind != TokenKind::Identifier) Fail();
    std::string word = platform::UpperText(Peek().text);
    // DOUBLE PRECISION is read as FLOAT; the second word is consumed by the Advance below.
    if (word == "DOUBLE" && IsWordAt(1, "PRECISION")) {
      Advance();
      word = "FLOAT";
    }
    // NATIONAL is read as NCHAR, and the Advance below consumes the CHAR or CHARACTER after it;
    // with VARYING it becomes nvarchar.
    if (word == "NATIONAL") {  // NATIONAL CHARACTER VARYING
      Advance();
      word = "NCHAR";
    }
    const TypeSpelling* found = nullptr;
    for (const TypeSpelling& spelling : kTypes)
      if (word == spelling.name) found = &spelling;
    if (word == "CHARACTER") found = &kTypes[14];
    if (!found) Fail();
    Advance();
    // CHARACTER VARYING gives varchar and NATIONAL CHARACTER VARYING gives nvarchar, because the
    // entry is looked up again under the varying name.
    if (AcceptWord("VARYING")) {
      word = found->type == SqlType::NChar ? "NVARCHAR" : "VARCHAR";
      for (const TypeSpelling& spelling : kTypes)
        if (word == spelling.name) found = &spelling;
    }
    TypeName type;
    type.type = found->type;
    type.size = found->default_size;
    // Only types whose default length is 1 change: CAST(x AS varchar) gets 30, while sysname keeps
    // 128 and text keeps kMaxSize.
    if (in_conversion && type.size == 1 && (IsTextType(type.type) || type.type == SqlType::Binary ||
                                            type.type == SqlType::VarBinary))
      type.size = 30;
    // Defaults: numeric (18,0), money and smallmoney (19,4), and a scale of 7 for time, datetime2
    // and datetimeoffset.
    if (type.type == SqlType::Numeric) {
      type.precision = 18;
      type.scale = 0;
    }
    if (word == "MONEY" || word == "SMALLMONEY") {
      type.precision = 19;
      type.scale = 4;
    }
    const bool fraction = type.type == SqlType::Time || type.type == SqlType::DateTime2 ||
                          type.type == SqlType::DateTimeOffset;
    if (fraction) type.scale = 7;
    // (MAX) sets kMaxSize on any type. A single number is the precision for numeric, with an
    // optional scale, and the fractional scale for the time types, where more than 7 throws 1002.
    // For float, a number up to 24 switches to real, so float(24) is real and float(25) stays
    // float. For any other type it is the length.
    if (AcceptSymbol("(")) {
      if (AcceptWord("MAX")) {
        type.size = kMaxSize;
      } else {
        int first = std::stoi(ExpectInteger());
        if (type.type == SqlType::Numeric) {
          type.precision = first;
          if (AcceptSymbol(",")) type.scale = std::stoi(ExpectInteger());
        } else if (fraction) {
          if (first > 7) throw SyntaxError{1002, Peek().line, std::to_string(first)};
          type.scale = first;
        } else if (type.type == SqlType::Float) {
          if (first <= 24) type.type = SqlType::Real;
        } else {
          type.size = first;
        }
      }
      ExpectSymbol(")");
    }
    return type;
  }

  // ---- SELECT
  std::unique_ptr<SelectStmt> ParseSelect() {
    // A parenthesised first part recurses, and UNION parts chain through next, each a plain SELECT
    // core or in parentheses. ORDER BY and OPTION after the last part belong to the whole chain
    // and are kept on the first SelectStmt. So SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY
    // 1 gives first.union_kind "UNION ALL", first.next the second core, and first.order_by {1}.
    DepthGuard guard(this);
    std::unique_ptr<SelectStmt> first;
    if (AcceptSymbol("(")) {
      first = ParseSelect();
      ExpectSymbol(")");
    } else {
      first = ParseSelectCore();
    }
    SelectStmt* last = first.get();
    while (IsWord("UNION")) {
      Advance();
      last->union_kind = AcceptWord("ALL") ? "UNION ALL" : "UNION";
      if (AcceptSymbol("(")) {
        last->next = ParseSelect();
        ExpectSymbol(")");
      } else {
        last->next = ParseSelectCore();
      }
      last = last->next.get();
    }
    if (AcceptWord("ORDER")) {
      ExpectWord("BY");
      do {
        OrderItem item;
        item.expr = ParseExpr();
        if (AcceptWord("DESC")) item.descending = true;
        else AcceptWord("ASC");
        first->order_by.push_back(std::move(item));
      } while (AcceptSymbol(","));
    }
    if (AcceptWord("OPTION")) first->max_recursion = ParseQueryOptions();
    return first;
  }

  // OPTION (hint, ...): MAXRECURSION n is kept, the other hints only read.
  std::optional<int> ParseQueryOptions() {
    // MAXRECURSION takes a plain integer, and a value above 32767 throws 310; if it is written
    // twice, the last value wins. Any other hint is skipped token by token up to the next ',' or
    // ')', with nested parentheses skipped whole. An empty hint fails.
    std::optional<int> max_recursion;
    ExpectSymbol("(");
    do {
      if (AcceptWord("MAXRECURSION")) {
        const Token& number = Peek();
        if (number.kind != TokenKind::Integer) Fail();
        long long n = std::stoll(ExpectInteger());
        if (n > 32767) throw SyntaxError{310, number.line, std::to_string(n)};
        max_recursion = static_cast<int>(n);
        continue;
      }
      if (IsSymbol(")") || IsSymbol(",")) Fail();
      while (!IsSymbol(",") && !IsSymbol(")")) {
        if (AtEnd()) Fail();
        if (IsSymbol("(")) SkipParenthesised(); else Advance();
      }
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    return max_recursion;
  }

  // WITH name [(columns)] AS (select), ... then the SELECT, INSERT, UPDATE or DELETE that
  // reads them.
  StatementPtr ParseCommonTables(int line) {
    // The statement after the list is parsed in the usual way and then given the WITH's line and
    // tables. MAXRECURSION comes from its SELECT's OPTION, or from an OPTION left after an INSERT,
    // UPDATE or DELETE; otherwise the statement keeps its default of 100.
    ExpectWord("WITH");
    std::vector<CommonTable> tables;
    do {
      CommonTable t;
      t.name = ExpectIdentifier();
      if (AcceptSymbol("(")) {
        do {
          t.columns.push_back(ExpectIdentifier());
        } while (AcceptSymbol(","));
        ExpectSymbol(")");
      }
      ExpectWord("AS");
      ExpectSymbol("(");
      t.select = ParseSubquery();
      ExpectSymbol(")");
      tables.push_back(std::move(t));
    } while (AcceptSymbol(","));
    // Only a query or data change may read the common tables, so WITH x AS (...) PRINT 1 fails
    // here.
    if (!IsWord("SELECT") && !IsWord("INSERT") && !IsWord("UPDATE") && !IsWord("DELETE") && !IsSymbol("(")) Fail();
    StatementPtr s = ParseStatement();
    s->line = line;
    s->common_tables = std::move(tables);
    if (s->select && s->select->max_recursion) s->max_recursion = *s->select->max_recursion;
    if (AcceptWord("OPTION")) {
      if (auto n = ParseQueryOptions()) s->max_recursion = *n;
    }
    return s;
  }

  // A SELECT inside another statement's SELECT: a value, IN, EXISTS or a derived table.
  std::unique_ptr<SelectStmt> ParseSubquery() {
    // The 33rd subquery nested inside others throws 191. Leave lowers the count on every way out,
    // exceptions included.
    if (subquery_depth_ == kMaxSubqueryDepth) throw SyntaxError{191, Peek().line, Peek().text};
    ++subquery_depth_;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{subquery_depth_};
    return ParseSelect();
  }

  // Consumes everything from "(" through its matching ")"; reaching the end first fails.
  void SkipParenthesised() {
    ExpectSymbol("(");
    int depth = 1;
    while (depth > 0) {
      if (AtEnd()) Fail();
      if (IsSymbol("(")) ++depth;
      if (IsSymbol(")")) --depth;
      Advance();
    }
  }

  // TOP takes (expr) or one primary, so TOP 5, TOP @n and TOP (@n + 1) all work. INTO comes before
  // FROM, and ORDER BY is left for ParseSelect, which applies it to the whole UNION chain.
  std::unique_ptr<SelectStmt> ParseSelectCore() {
    ExpectWord("SELECT");
    auto sel = std::make_unique<SelectStmt>();
    if (AcceptWord("DISTINCT")) sel->distinct = true;
    else AcceptWord("ALL");
    if (AcceptWord("TOP")) {
      if (AcceptSymbol("(")) {
        sel->top = ParseExpr();
        ExpectSymbol(")");
      } else {
        sel->top = ParsePrimary();
      }
      if (AcceptWord("PERCENT")) sel->top_percent = true;
    }
    do {
      sel->items.push_back(ParseSelectItem());
    } while (AcceptSymbol(","));
    if (AcceptWord("INTO")) sel->into = ParseObjectName();
    if (AcceptWord("FROM")) sel->from = ParseFromList();
    if (AcceptWord("WHERE")) sel->where = ParseExpr();
    if (AcceptWord("GROUP")) {
      ExpectWord("BY");
      do {
        sel->group_by.push_back(ParseExpr());
      } while (AcceptSymbol(","));
    }
    if (AcceptWord("HAVING")) sel->having = ParseExpr();
    return sel;
  }

  SelectItem ParseSelectItem() {
    SelectItem item;
    // @v = expr assigns to a variable, and name = expr or 'name' = expr gives an alias. Otherwise
    // the item is an expression, optionally followed by AS and an alias, or by a bare non-reserved
    // word or a string as alias.
    if (Peek().kind == TokenKind::Variable && IsSymbolAt(1, "=")) {
      item.assign_to = Advance().text;
      Advance();
      item.expr = ParseExpr();
      return item;
    }
    if (Peek().kind == TokenKind::Identifier && IsSymbolAt(1, "=") && !IsReserved(Peek())) {
      item.alias = Advance().text;  // alias = expression
      Advance();
      item.expr = ParseExpr();
      return item;
    }
    if (Peek().kind == TokenKind::String && IsSymbolAt(1, "=")) {
      item.alias = Advance().text;
      Advance();
      item.expr = ParseExpr();
      return item;
    }
    // A bare * is a Star with no qualifier; t.* is built in ParseIdentifierExpr.
    if (IsSymbol("*")) {
      Advance();
      item.expr = std::make_unique<Expr>();
      item.expr->kind = ExprKind::Star;
      return item;
    }
    item.expr = ParseExpr();
    if (AcceptWord("AS")) {
      if (Peek().kind != TokenKind::Identifier && Peek().kind != TokenKind::String) Fail();
      item.alias = Advance().text;
    } else if ((Peek().kind == TokenKind::Identifier && !IsReserved(Peek())) || Peek().kind == TokenKind::String) {
      item.alias = Advance().text;
    }
    return item;
  }

  std::vector<TableRefPtr> ParseFromList() {
    std::vector<TableRefPtr> list;
    do {
      list.push_back(ParseJoinedTable());
    } while (AcceptSymbol(","));
    return list;
  }

  // Joins associate to the left: a JOIN b ON x JOIN c ON y gives Join(Join(a, b), c). LEFT, RIGHT
  // and FULL need JOIN or OUTER JOIN next. CROSS JOIN takes no ON, and every other join requires
  // one.
  TableRefPtr ParseJoinedTable() {
    DepthGuard guard(this);
    TableRefPtr left = ParseTablePrimary();
    while (true) {
      std::string type;
      if (IsWord("JOIN")) {
        type = "INNER";
      } else if (IsWord("INNER") && IsWordAt(1, "JOIN")) {
        type = "INNER";
        Advance();
      } else if ((IsWord("LEFT") || IsWord("RIGHT") || IsWord("FULL")) &&
                 (IsWordAt(1, "JOIN") || (IsWordAt(1, "OUTER") && IsWordAt(2, "JOIN")))) {
        type = platform::UpperText(Advance().text);
        AcceptWord("OUTER");
      } else if (IsWord("CROSS") && IsWordAt(1, "JOIN")) {
        type = "CROSS";
        Advance();
      } else {
        break;
      }
      ExpectWord("JOIN");
      auto join = std::make_unique<TableRef>();
      join->kind = TableRef::Kind::Join;
      join->join_type = type;
      join->left = std::move(left);
      join->right = ParseTablePrimary();
      if (type != "CROSS") {
        ExpectWord("ON");
        join->on = ParseExpr();
      }
      left = std::move(join);
    }
    return left;
  }

  // "(" followed by SELECT opens a derived table, which must have an alias. Any other "(" holds a
  // parenthesised join tree, returned as it is with no alias or hints. An alias is AS name or a
  // following non-reserved word. WITH is skipped as a table hint only when "(" follows it, so a
  // later WITH can still begin common tables.
  TableRefPtr ParseTablePrimary() {
    auto ref = std::make_unique<TableRef>();
    if (IsSymbol("(")) {
      if (IsWordAt(1, "SELECT")) {
        Advance();
        ref->kind = TableRef::Kind::Derived;
        ref->derived = ParseSubquery();
        ExpectSymbol(")");
      } else {
        Advance();
        ref = ParseJoinedTable();
        ExpectSymbol(")");
        return ref;
      }
    } else {
      ref->table = ParseObjectName();
    }
    if (AcceptWord("AS")) {
      ref->alias = ExpectIdentifier();
    } else if (Peek().kind == TokenKind::Identifier && !IsReserved(Peek()) && !IsJoinWord()) {
      ref->alias = Advance().text;
    }
    if (IsWord("WITH") && IsSymbolAt(1, "(")) {  // table hints such as (NOLOCK)
      Advance();
      SkipParenthesised();
    }
    if (ref->kind == TableRef::Kind::Derived && ref->alias.empty()) Fail();
    return ref;
  }

  bool IsJoinWord() const {
    return IsWord("JOIN") || IsWord("INNER") || IsWord("LEFT") || IsWord("RIGHT") || IsWord("FULL") ||
           IsWord("CROSS") || IsWord("OUTER");
  }

  // ---- expressions, lowest precedence first
  ExprPtr MakeExpr(ExprKind kind) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    return e;
  }

  ExprPtr MakeBinary(std::string op, ExprPtr l, ExprPtr r) {
    auto e = MakeExpr(ExprKind::Binary);
    e->op = std::move(op);
    e->args.push_back(std::move(l));
    e->args.push_back(std::move(r));
    return e;
  }

  // Precedence from loosest to tightest: OR, AND, NOT, comparison and predicates, + - & | ^, * /
  // %, unary, primary. Each level loops, so operators of one level associate to the left: 1 - 2 -
  // 3 is (1 - 2) - 3.
  ExprPtr ParseExpr() {
    DepthGuard guard(this);
    ExprPtr left = ParseAnd();
    while (AcceptWord("OR")) left = MakeBinary("OR", std::move(left), ParseAnd());
    return left;
  }

  ExprPtr ParseAnd() {
    ExprPtr left = ParseNot();
    while (AcceptWord("AND")) left = MakeBinary("AND", std::move(left), ParseNot());
    return left;
  }

  ExprPtr ParseNot() {
    // Guarded because NOT NOT NOT ... recurses without reaching ParseExpr.
    if (AcceptWord("NOT")) {
      DepthGuard guard(this);
      auto e = MakeExpr(ExprKind::Unary);
      e->op = "NOT";
      e->args.push_back(ParseNot());
      return e;
    }
    return ParsePredicate();
  }

  ExprPtr ParsePredicate() {
    if (IsWord("EXISTS")) {
      Advance();
      ExpectSymbol("(");
      auto e = MakeExpr(ExprKind::Exists);
      e->select = ParseSubquery();
      ExpectSymbol(")");
      return e;
    }
    ExprPtr left = ParseAdditive();
    // Takes one comparison per predicate. !=, !< and !> are stored as <>, >= and <=, so a !< 3
    // becomes a >= 3.
    static const std::set<std::string> comparisons = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
    if (Peek().kind == TokenKind::Symbol && comparisons.count(Peek().text)) {
      std::string op = Advance().text;
      if (op == "!=") op = "<>";
      if (op == "!<") op = ">=";
      if (op == "!>") op = "<=";
      return MakeBinary(op, std::move(left), ParseAdditive());
    }
    bool negated = false;
    // NOT directly before LIKE, IN or BETWEEN negates that predicate; a NOT left over after an
    // operand fails below.
    if (IsWord("NOT") && (IsWordAt(1, "LIKE") || IsWordAt(1, "IN") || IsWordAt(1, "BETWEEN"))) {
      Advance();
      negated = true;
    }
    if (AcceptWord("LIKE")) {
      auto e = MakeBinary(negated ? "NOT LIKE" : "LIKE", std::move(left), ParseAdditive());
      // ESCAPE adds a third argument to the LIKE node.
      if (AcceptWord("ESCAPE")) e->args.push_back(ParseAdditive());
      return e;
    }
    if (AcceptWord("BETWEEN")) {
      auto e = MakeExpr(ExprKind::Between);
      e->negated = negated;
      e->args.push_back(std::move(left));
      e->args.push_back(ParseAdditive());
      ExpectWord("AND");
      // The bounds are additive terms, so the AND between them is not read as the logical AND.
      e->args.push_back(ParseAdditive());
      return e;
    }
    if (AcceptWord("IN")) {
      ExpectSymbol("(");
      ExprPtr e;
      // IN (SELECT ...) is a subquery; otherwise args[0] is the left operand and the list items
      // follow it.
      if (IsWord("SELECT")) {
        e = MakeExpr(ExprKind::InSelect);
        e->args.push_back(std::move(left));
        e->select = ParseSubquery();
      } else {
        e = MakeExpr(ExprKind::InList);
        e->args.push_back(std::move(left));
        do {
          e->args.push_back(ParseExpr());
        } while (AcceptSymbol(","));
      }
      ExpectSymbol(")");
      e->negated = negated;
      return e;
    }
    if (negated) Fail();
    if (AcceptWord("IS")) {
      auto e = MakeExpr(ExprKind::IsNull);
      e->negated = AcceptWord("NOT");
      ExpectWord("NULL");
      e->args.push_back(std::move(left));
      return e;
    }
    return left;
  }

  ExprPtr ParseAdditive() {
    ExprPtr left = ParseMultiplicative();
    while (IsSymbol("+") || IsSymbol("-") || IsSymbol("&") || IsSymbol("|") || IsSymbol("^")) {
      std::string op = Advance().text;
      left = MakeBinary(op, std::move(left), ParseMultiplicative());
    }
    return left;
  }

  ExprPtr ParseMultiplicative() {
    ExprPtr left = ParseUnary();
    while (IsSymbol("*") || IsSymbol("/") || IsSymbol("%")) {
      std::string op = Advance().text;
      left = MakeBinary(op, std::move(left), ParseUnary());
    }
    return left;
  }

  ExprPtr ParseUnary() {
    if (IsSymbol("-") || IsSymbol("+") || IsSymbol("~")) {
      DepthGuard guard(this);
      std::string op = Advance().text;
      ExprPtr operand = ParseUnary();
      // Minus before an integer literal folds into the literal. -5 becomes Literal(-5), keeping
      // the type chosen for 5, so -2147483648 stays bigint because 2147483648 alone exceeds
      // INT32_MAX. Minus before a decimal, a variable or anything else stays a Unary node.
      if (op == "-" && operand->kind == ExprKind::Literal && operand->value.kind == Value::Kind::Int) {
        operand->value.i = -operand->value.i;
        return operand;
      }
      auto e = MakeExpr(ExprKind::Unary);
      e->op = op;
      e->args.push_back(std::move(operand));
      return e;
    }
    ExprPtr e = ParsePrimary();
    if (AcceptWord("COLLATE")) e->collation = ExpectIdentifier();  // binds tighter than any operator
    return e;
  }

  ExprPtr Literal(Value v, SqlType type) {
    auto e = MakeExpr(ExprKind::Literal);
    e->value = std::move(v);
    e->literal_type = type;
    return e;
  }

  ExprPtr ParsePrimary() {
    DepthGuard guard(this);
    const Token& tok = Peek();
    switch (tok.kind) {
      case TokenKind::String: {
        bool national = tok.national;
        return Literal(Value::Text(Advance().text), national ? SqlType::NVarChar : SqlType::VarChar);
      }
      case TokenKind::Integer: {
        std::string digits = Advance().text;
        // Integers longer than 18 digits are kept as numeric text, so 1234567890123456789 is
        // numeric, 3000000000 is bigint and 5 is int.
        if (digits.size() > 18) return Literal(Value::Text(digits), SqlType::Numeric);
        int64_t v = std::stoll(digits);
        return Literal(Value::Int(v), v > INT32_MAX ? SqlType::BigInt : SqlType::Int);
      }
      case TokenKind::Decimal: {
        std::string text = Advance().text;
        // With an exponent, a decimal becomes a float (1e3 is 1000.0). Without one, its text is
        // kept as numeric so that no digit is lost.
        bool exponent = text.find_first_of("eE") != std::string::npos;
        if (exponent) return Literal(Value::Float(std::stod(text)), SqlType::Float);
        return Literal(Value::Text(text), SqlType::Numeric);
      }
      case TokenKind::Binary:
        return Literal(Value::Binary(Advance().text), SqlType::VarBinary);
      case TokenKind::Variable: {
        auto e = MakeExpr(ExprKind::Variable);
        e->name = Advance().text;
        return e;
      }
      case TokenKind::Symbol:
        // ( SELECT ... ) is a scalar subquery; other parentheses only group and add no node of
        // their own.
        if (tok.text == "(") {
          Advance();
          if (IsWord("SELECT")) {
            auto e = MakeExpr(ExprKind::Subquery);
            e->select = ParseSubquery();
            ExpectSymbol(")");
            return e;
          }
          ExprPtr inner = ParseExpr();
          ExpectSymbol(")");
          return inner;
        }
        // Any other symbol, such as a leading * or ",", cannot start a value; Fail never returns,
        // so there is no fall-through.
        Fail();
      case TokenKind::Identifier:
        return ParseIdentifierExpr();
      case TokenKind::End:
        Fail();
    }
    Fail();
  }

  // Unquoted words are checked in turn for NULL, CASE, CAST or CONVERT with "(", IDENTITY with "("
  // and the niladic functions. Other reserved words then fail, except LEFT( and RIGHT(, which are
  // string functions. Dotted parts then build a column, a qualified star such as t.*, or, before
  // "(", a function call named by the last part alone: dbo.f(1) calls F.
  ExprPtr ParseIdentifierExpr() {
    const Token& tok = Peek();
    if (!tok.quoted) {
      std::string word = platform::UpperText(tok.text);
      if (word == "NULL") {
        Advance();
        return Literal(Value::Null(), SqlType::Int);
      }
      if (word == "CASE") return ParseCase();
      if ((word == "CAST" || word == "CONVERT") && IsSymbolAt(1, "(")) return ParseCast(word == "CONVERT");
      if (word == "IDENTITY" && IsSymbolAt(1, "(")) return ParseIdentityFunction();
      if (IsNiladicFunction(word) && !IsSymbolAt(1, "(")) {
        Advance();
        auto e = MakeExpr(ExprKind::Function);
        e->name = word;
        return e;
      }
      if (IsReserved(tok) && !(IsSymbolAt(1, "(") && (word == "LEFT" || word == "RIGHT"))) Fail();
    }
    std::vector<std::string> parts;
    parts.push_back(Advance().text);
    while (IsSymbol(".")) {
      Advance();
      if (IsSymbol("*")) {
        Advance();
        auto star = MakeExpr(ExprKind::Star);
        star->parts = std::move(parts);
        return star;
      }
      if (IsSymbol(".")) {
        parts.push_back("");
        continue;
      }
      parts.push_back(ExpectIdentifier());
    }
    if (IsSymbol("(")) return ParseFunctionCall(parts.back());
    // A column reference has at most four parts.
    if (parts.size() > 4) Fail();
    auto e = MakeExpr(ExprKind::Column);
    e->parts = std::move(parts);
    return e;
  }

  // COUNT(*) sets star, DISTINCT or ALL applies to the whole argument list, and f() has no
  // arguments. The name is upper-cased.
  ExprPtr ParseFunctionCall(const std::string& name) {
    auto e = MakeExpr(ExprKind::Function);
    e->name = platform::UpperText(name);
    ExpectSymbol("(");
    if (AcceptSymbol("*")) {
      e->star = true;
    } else if (!IsSymbol(")")) {
      if (AcceptWord("DISTINCT")) e->distinct = true;
      else AcceptWord("ALL");
      do {
        e->args.push_back(ParseExpr());
      } while (AcceptSymbol(","));
    }
    ExpectSymbol(")");
    return e;
  }

  // The 11th CASE nested inside CASE throws 125. args[0] holds the operand, or null for a searched
  // CASE, followed by WHEN/THEN pairs, so CASE x WHEN 1 THEN 'a' END gives args {x, 1, 'a'}. At
  // least one WHEN is required.
  ExprPtr ParseCase() {
    if (case_depth_ == kMaxCaseDepth) throw SyntaxError{125, Peek().line, Peek().text};
    ++case_depth_;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{case_depth_};
    ExpectWord("CASE");
    auto e = MakeExpr(ExprKind::Case);
    if (IsWord("WHEN")) e->args.push_back(nullptr);
    else e->args.push_back(ParseExpr());
    if (!IsWord("WHEN")) Fail();
    while (AcceptWord("WHEN")) {
      e->args.push_back(ParseExpr());
      ExpectWord("THEN");
      e->args.push_back(ParseExpr());
    }
    if (AcceptWord("ELSE")) e->else_expr = ParseExpr();
    ExpectWord("END");
    return e;
  }

  // CONVERT(type, expr [, style]) and CAST(expr AS type) both put the value in args[0] and the
  // target in type; only CONVERT can add a style as args[1]. Both read the type with the length-30
  // default.
  ExprPtr ParseCast(bool convert) {
    Advance();
    ExpectSymbol("(");
    auto e = MakeExpr(ExprKind::Cast);
    if (convert) {
      e->type = ParseType(true);
      ExpectSymbol(",");
      e->args.push_back(ParseExpr());
      if (AcceptSymbol(",")) e->args.push_back(ParseExpr());
    } else {
      e->args.push_back(ParseExpr());
      ExpectWord("AS");
      e->type = ParseType(true);
    }
    ExpectSymbol(")");
    return e;
  }

  // IDENTITY(type [, seed, increment]) of SELECT ... INTO: args hold seed and increment.
  ExprPtr ParseIdentityFunction() {
    Advance();
    ExpectSymbol("(");
    auto e = MakeExpr(ExprKind::Function);
    e->name = "IDENTITY";
    e->type = ParseType(false);
    if (AcceptSymbol(",")) {
      e->args.push_back(ParseExpr());
      ExpectSymbol(",");
      e->args.push_back(ParseExpr());
    }
    ExpectSymbol(")");
    return e;
  }

  // The tokens; ApplyQuotedIdentifier retypes double-quoted ones in place.
  std::vector<Token> t_;
  size_t pos_ = 0;
  // Nesting counters checked by DepthGuard, ParseCase and ParseSubquery.
  int depth_ = 0;
  int case_depth_ = 0;
  int subquery_depth_ = 0;
  bool unterminated_ = false;  // the statement about to be parsed follows one not closed by ';'
  std::vector<std::pair<std::string, int>> labels_, gotos_;  // name, line
  size_t last_statement_end_ = SIZE_MAX;  // the token after the statement parsed last
  int catch_depth_ = 0;  // CATCH blocks around the statement being parsed
};

// Tokenizes the text, builds a Parser and runs body on it. A lexer failure becomes 102 at the
// lexer's line. Any other std::exception, such as std::stoll overflowing, also becomes 102, and in
// that case line and near stay as the caller left them.
bool Run(const std::string& text, ParseError* error, const std::function<void(Parser&)>& body,
         const ParseOptions& options = {}) {
  std::vector<Token> tokens;
  LexError lex_error;
  if (!Tokenize(text, &tokens, &lex_error)) {
    error->number = 102;
    error->line = lex_error.line;
    error->near = lex_error.near;
    return false;
  }
  try {
    Parser parser(std::move(tokens), options);
    body(parser);
    return true;
  } catch (const SyntaxError& e) {
    error->number = e.number;
    error->line = e.line;
    error->near = e.near;
  } catch (const std::exception&) {  // a number too large for its field
    error->number = 102;
  }
  return false;
}

}  // namespace

// Maps each number the parser throws to its message. Any other number, 102 included, gets the
// incorrect-syntax text quoting near.
std::string ParseError::Text() const {
  if (number == 191) return kNestedTooDeeply;
  if (number == 319) return kWithNeedsSemicolon;
  if (number == 1002) return FormatMessage(kScaleTooLarge, {std::to_string(line), near});
  if (number == 310) return FormatMessage(kMaxRecursionTooLarge, {near});
  if (number == 1038) return kEmptyName;
  if (number == 125) return kCaseNestedTooDeeply;
  if (number == 111) return FormatMessage(kMustBeFirstInBatch, {near});
  if (number == 132) return FormatMessage(kLabelDeclaredTwice, {near});
  if (number == 133) return FormatMessage(kLabelNotDeclared, {near});
  if (number == 10704) return kRethrowOutsideCatch;
  return FormatMessage(kIncorrectSyntax, {near});
}

bool ParseBatch(const std::string& text, Batch* batch, ParseError* error) {
  return ParseBatch(text, batch, error, ParseOptions{});
}

// A CREATE PROCEDURE or CREATE VIEW is always the batch's only statement, so its definition is the
// whole batch text.
bool ParseBatch(const std::string& text, Batch* batch, ParseError* error, const ParseOptions& options) {
  batch->statements.clear();
  if (!Run(text, error, [batch](Parser& p) { p.ParseAll(batch); }, options)) return false;
  for (StatementPtr& s : batch->statements)
    if (s->kind == StmtKind::CreateProcedure || s->kind == StmtKind::CreateView) s->definition = text;
  return true;
}

bool ParseParameterDecls(const std::string& text, std::vector<ParameterDecl>* params, ParseError* error) {
  return Run(text, error, [params](Parser& p) { *params = p.ParseParams(); });
}

// Reads back a declared SQLite column type. "text numeric(10,2)" drops the prefix, which is
// matched without regard to case, parses numeric(10,2), and succeeds only if the result is
// numeric. "text" alone is no longer than the prefix, so it parses as TEXT, which is varchar(max).
bool ParseTypeName(const std::string& text, TypeName* type) {
  ParseError ignored;
  const std::string prefix = kDecimalStoragePrefix;
  std::string spelling = text;
  if (spelling.size() > prefix.size() && platform::UpperText(spelling.substr(0, prefix.size())) == platform::UpperText(prefix)) {
    spelling.erase(0, prefix.size());
    if (!Run(spelling, &ignored, [type](Parser& p) { *type = p.ParseTypeOnly(); })) return false;
    return type->type == SqlType::Numeric;
  }
  return Run(spelling, &ignored, [type](Parser& p) { *type = p.ParseTypeOnly(); });
}

// Money covers smallmoney too, so both print money. Precision is printed only for numeric, and
// scale for numeric and the three time types. A type not listed here prints as int.
std::string TypeName::ToSql() const {
  auto sized = [this](const char* base) {
    std::string s = base;
    s += "(";
    s += std::to_string(size);  // (max) is spelt (-1): SQLite takes only numbers in a type
    s += ")";
    return s;
  };
  switch (type) {
    case SqlType::Int: return "int";
    case SqlType::BigInt: return "bigint";
    case SqlType::SmallInt: return "smallint";
    case SqlType::TinyInt: return "tinyint";
    case SqlType::Bit: return "bit";
    case SqlType::Float: return "float";
    case SqlType::Real: return "real";
    case SqlType::Numeric: return "numeric(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
    case SqlType::Money: return "money";
    case SqlType::DateTime: return "datetime";
    case SqlType::Char: return sized("char");
    case SqlType::VarChar: return sized("varchar");
    case SqlType::NChar: return sized("nchar");
    case SqlType::NVarChar: return sized("nvarchar");
    case SqlType::Binary: return sized("binary");
    case SqlType::VarBinary: return sized("varbinary");
    case SqlType::UniqueIdentifier: return "uniqueidentifier";
    case SqlType::SqlVariant: return "sql_variant";
    case SqlType::SmallDateTime: return "smalldatetime";
    case SqlType::Date: return "date";
    case SqlType::Time: return "time(" + std::to_string(scale) + ")";
    case SqlType::DateTime2: return "datetime2(" + std::to_string(scale) + ")";
    case SqlType::DateTimeOffset: return "datetimeoffset(" + std::to_string(scale) + ")";
  }
  return "int";
}

// Splits at each '.', strips one pair of enclosing brackets from each part, and fills name, schema
// and database from the right, as ParseObjectName does. A temp name keeps no database: tempdb..#t
// gives name #t with schema and database both empty.
ObjectName ObjectNameFromText(const std::string& full) {
  // "db.schema.name"; parts may be empty, as in master..x.
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = full.find('.', start);
    parts.push_back(full.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  for (std::string& p : parts)
    if (p.size() >= 2 && p.front() == '[' && p.back() == ']') p = p.substr(1, p.size() - 2);
  ObjectName object;
  object.name = parts.back();
  if (parts.size() >= 2) object.schema = parts[parts.size() - 2];
  if (parts.size() >= 3) object.database = parts[parts.size() - 3];
  if (object.is_temp()) object.database.clear();
  return object;
}

}  // namespace standin::sql
