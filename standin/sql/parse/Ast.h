#pragma once
// The tree that the parser builds and the session runs. Nodes own their children.
// Names keep the spelling of the batch; comparisons of names ignore case.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"

namespace standin::sql {

// A declared type: int, nvarchar(128), numeric(10,2), varbinary(max), ...
struct TypeName {
  SqlType type = SqlType::Int;
  int size = 0;  // 0: the default of the type; kMaxSize: (max)
  int precision = 0;
  int scale = 0;
  // A text column's collation when it is not the server's (its SQLite name); empty: the server's.
  std::string collation = {};
  std::string ToSql() const;  // T-SQL spelling, used as the declared type of SQLite columns
};

// Decimal columns are declared in SQLite as "text numeric(p,s)": TEXT affinity keeps every
// digit, where NUMERIC affinity would turn the values into doubles. ParseTypeName reads
// the declaration back as numeric(p,s).
inline constexpr const char* kDecimalStoragePrefix = "text ";

// server.database.schema.object; missing leading parts are empty ("master..x" has no schema).
struct ObjectName {
  std::string database;
  std::string schema;
  std::string name;
  bool is_temp() const { return !name.empty() && name[0] == '#'; }
};

struct SelectStmt;

enum class ExprKind {
  Literal,     // value
  Variable,    // name ("@x", "@@ROWCOUNT")
  Column,      // parts: [table or alias, ] column
  Star,        // parts: optional qualifier
  Unary,       // op: "-", "+", "~", "NOT"; args[0]
  Binary,      // op: arithmetic, comparison, "AND", "OR", "LIKE", "NOT LIKE"; args[0], args[1]
  Function,    // name, args, distinct, star (COUNT(*))
  Case,        // args[0] operand or null; then when/then pairs; else_expr
  Cast,        // type, args[0], args[1] style for CONVERT
  Subquery,    // select (a scalar)
  Exists,      // select
  InList,      // args[0] IN (args[1..]); negated
  InSelect,    // args[0] IN (select); negated
  Between,     // args[0] BETWEEN args[1] AND args[2]; negated
  IsNull,      // args[0] IS [NOT] NULL; negated
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  Value value;             // Literal
  SqlType literal_type = SqlType::Int;
  std::string name;        // Variable, Function
  std::string op;          // Unary, Binary
  std::vector<std::string> parts;  // Column, Star
  std::vector<std::unique_ptr<Expr>> args;
  std::unique_ptr<Expr> else_expr;  // Case
  std::unique_ptr<SelectStmt> select;
  TypeName type;           // Cast; the IDENTITY function's column type
  bool distinct = false;
  bool star = false;
  bool negated = false;
  std::string collation;  // expr COLLATE name; empty: none written
};
using ExprPtr = std::unique_ptr<Expr>;

struct TableRef {
  enum class Kind { Table, Derived, Join };
  Kind kind = Kind::Table;
  ObjectName table;                       // Table
  std::unique_ptr<SelectStmt> derived;    // Derived
  std::string alias;
  std::string join_type;                  // Join: "INNER", "LEFT", "RIGHT", "FULL", "CROSS"
  std::unique_ptr<TableRef> left, right;  // Join
  ExprPtr on;
};
using TableRefPtr = std::unique_ptr<TableRef>;

struct SelectItem {
  ExprPtr expr;
  std::string alias;     // AS name, or name = expr
  std::string assign_to; // SELECT @v = expr
};

struct OrderItem {
  ExprPtr expr;
  bool descending = false;
};

struct SelectStmt {
  bool distinct = false;
  ExprPtr top;
  bool top_percent = false;
  std::vector<SelectItem> items;
  std::optional<ObjectName> into;
  std::vector<TableRefPtr> from;  // comma list; each may be a join tree
  ExprPtr where;
  std::vector<ExprPtr> group_by;
  ExprPtr having;
  std::vector<OrderItem> order_by;
  std::string union_kind;  // "UNION", "UNION ALL" joining `next`
  std::unique_ptr<SelectStmt> next;
  std::optional<int> max_recursion;  // OPTION (MAXRECURSION n) of the statement
};

// One entry of WITH name [(columns)] AS (select) before a statement.
struct CommonTable {
  std::string name;
  std::vector<std::string> columns;  // empty: the select's own names
  std::unique_ptr<SelectStmt> select;
};

struct ExecArg {
  std::string name;  // "@x" or empty
  ExprPtr value;     // null for DEFAULT
  bool output = false;
};

struct ColumnDef {
  std::string name;
  TypeName type;
  bool nullable = true;
  bool nullability_written = false;  // NULL or NOT NULL given; else the session's default decides
  bool identity = false;
  int64_t identity_seed = 1;
  int64_t identity_step = 1;
  bool primary_key = false;
  bool nonclustered = false;    // PRIMARY KEY NONCLUSTERED
  std::string constraint_name;  // CONSTRAINT name; empty: the server names the key
  int key_position = 0;         // 1-based place in a table's PRIMARY KEY of several columns
  bool key_descending = false;  // PRIMARY KEY (column DESC)
  ExprPtr default_value;
  std::string collation;  // COLLATE name; empty: the database's
};

// UNIQUE [CLUSTERED | NONCLUSTERED] of a column, or of the table over its columns.
struct UniqueKey {
  std::string name;  // CONSTRAINT name; empty: the server names the key
  std::vector<std::string> columns;
};

struct FileSpec {
  std::string name;
  std::string filename;
  std::string size, maxsize, filegrowth;  // as written: "10MB", "UNLIMITED", "10%"
};

struct FileGroupSpec {
  std::string name;  // "PRIMARY" for the primary group
  bool is_default = false;
  std::vector<FileSpec> files;
};

// BACKUP and RESTORE. Option values are expressions (a literal or a variable).
struct BackupSpec {
  enum class Action { Database, Log, VerifyOnly, FileListOnly, HeaderOnly };
  Action action = Action::Database;
  std::string database;                    // empty for VERIFYONLY/FILELISTONLY/HEADERONLY
  std::vector<std::pair<std::string, ExprPtr>> files;  // FILE = / FILEGROUP = , key upper case
  std::string device_kind;                 // "DISK" or "VIRTUAL_DEVICE"
  ExprPtr device;
  // WITH options, keys upper case: FORMAT, INIT, DIFFERENTIAL, NO_TRUNCATE, NORECOVERY,
  // RECOVERY, REPLACE, STANDBY, STOPAT, BUFFERCOUNT, BLOCKSIZE, MAXTRANSFERSIZE, FILE, ...
  std::vector<std::pair<std::string, ExprPtr>> options;
  std::vector<std::pair<ExprPtr, ExprPtr>> moves;  // MOVE 'logical' TO 'physical'
};

struct Statement;
using StatementPtr = std::unique_ptr<Statement>;

enum class StmtKind {
  Block, Declare, SetVariable, SetOption, Select, Insert, Update, Delete, If, While,
  Break, Continue, Return, Print, Raiserror, Use, Exec, ExecString, BeginTran, CommitTran,
  RollbackTran, CreateTable, DropTable, TruncateTable, CreateDatabase, AlterDatabase,
  DropDatabase, CreateLogin, Reconfigure, Dbcc, Backup, Restore,
  Goto, Label, WaitFor, SaveTran, CreateProcedure, DropProcedure, CreateView, DropView,
  DeclareCursor, OpenCursor, FetchCursor, CloseCursor, DeallocateCursor,
  InsertBulk,  // target, column_defs (the columns the bulk load sends), words (WITH options)
  TryCatch, Throw, DropFunction,
};

// A cursor statement's cursor: DECLARE c CURSOR ..., SET @c = CURSOR ..., OPEN, FETCH,
// CLOSE, DEALLOCATE, and the cursor of UPDATE/DELETE ... WHERE CURRENT OF.
struct CursorSpec {
  std::string name;             // the cursor's name, or "@v" for a cursor variable
  bool global = false;          // written GLOBAL c: the global cursor of that name
  std::vector<std::string> options;  // DECLARE: upper-case words (LOCAL, SCROLL, STATIC, READ_ONLY, ...)
  // DECLARE: its query, shared with the cursor it makes, which may outlive the batch.
  std::shared_ptr<SelectStmt> select;
  bool for_update = false;      // FOR UPDATE [OF columns]
  std::vector<std::string> update_columns;
  bool read_only = false;       // FOR READ ONLY
  std::string fetch = "NEXT";   // FETCH: NEXT, PRIOR, FIRST, LAST, ABSOLUTE, RELATIVE
  ExprPtr offset;               // ABSOLUTE n, RELATIVE n
  std::vector<std::string> into;  // FETCH ... INTO @a, @b
};

struct Declaration {
  std::string name;
  TypeName type;
  ExprPtr init;
  bool is_table = false;              // DECLARE @t TABLE (...)
  bool is_cursor = false;             // DECLARE @c CURSOR
  std::vector<ColumnDef> columns;     // its columns
  std::vector<UniqueKey> unique_keys;
};

// A parameter of CREATE PROCEDURE.
struct ProcedureParam {
  std::string name;  // "@x"
  TypeName type;
  ExprPtr default_value;  // null: none; a NULL literal is a default too
  bool output = false;
};

struct Assignment {
  std::vector<std::string> column;  // UPDATE: [alias,] column
  std::string variable;             // SET @v = ...: the variable
  std::string op = "=";             // "=", "+=", ...
  ExprPtr value;                    // null: DEFAULT
};

struct Statement {
  StmtKind kind = StmtKind::Block;
  int line = 1;
  std::vector<StatementPtr> body;          // Block; If: body[0] then, body[1] else; While: body[0]
  ExprPtr condition;                       // If, While
  std::vector<Declaration> declarations;   // Declare
  std::vector<Assignment> assignments;     // SetVariable (one), Update
  std::string option;                      // SetOption name; Use database; Dbcc command; tran name
  std::vector<std::string> words;          // SetOption value words; Dbcc WITH options; ALTER DATABASE SET words
  std::unique_ptr<SelectStmt> select;      // Select; Insert ... SELECT
  ObjectName target;                       // Insert, Update, Delete, CreateTable, TruncateTable, Exec procedure
  std::vector<ObjectName> targets;         // DropTable
  std::vector<std::string> columns;        // Insert column list
  std::vector<std::vector<ExprPtr>> rows;  // Insert VALUES
  bool default_values = false;             // INSERT ... DEFAULT VALUES
  std::vector<TableRefPtr> from;           // Update/Delete FROM
  ExprPtr where;
  ExprPtr top;                             // Update/Delete TOP (n)
  std::unique_ptr<Statement> exec;         // Insert ... EXEC
  std::vector<ExprPtr> args;               // Print/Raiserror/Return/Dbcc arguments; ExecString parts
  std::string return_variable;             // EXEC @rc = proc
  std::string procedure_variable;          // EXEC @procname
  std::vector<ExecArg> exec_args;
  std::vector<ColumnDef> column_defs;      // CreateTable
  std::vector<UniqueKey> unique_keys;      // CreateTable
  std::string filegroup;                   // CreateTable ON group
  std::vector<FileGroupSpec> filegroups;   // CreateDatabase: data groups; AlterDatabase ADD FILE
  std::vector<FileSpec> log_files;         // CreateDatabase LOG ON
  std::vector<std::string> names;          // DropDatabase; CreateLogin: name
  bool if_exists = false;
  std::string password;                    // CreateLogin
  std::string default_database;            // CreateLogin
  std::string collation;                   // CreateDatabase COLLATE name
  std::string termination;                 // AlterDatabase SET ... WITH: "ROLLBACK" or "NO_WAIT"
  std::unique_ptr<BackupSpec> backup;      // Backup, Restore
  // Goto, Label: the label (option). WaitFor: words[0] "DELAY" or "TIME", args[0] the time.
  // SaveTran: the savepoint (option). CreateProcedure: target, params, body (the
  // procedure's statements), words {"ALTER"} for ALTER PROCEDURE. DropProcedure, DropView:
  // targets. CreateView: target, columns (the view's column names), select.
  // TryCatch: body[0] the TRY block, body[1] the CATCH block. Throw: args number, message,
  // state, or none (re-throw). DropFunction: targets.
  std::vector<ProcedureParam> params;
  std::string definition;  // CreateProcedure, CreateView: the text of the batch that defines it
  // The cursor statements; Update, Delete: the cursor of WHERE CURRENT OF.
  std::unique_ptr<CursorSpec> cursor;
  // Select, Insert, Update, Delete: the WITH list before it, and how deep its recursive
  // tables may go (OPTION (MAXRECURSION n); 0: no limit).
  std::vector<CommonTable> common_tables;
  int max_recursion = 100;
};

struct Batch {
  std::vector<StatementPtr> statements;
};

}  // namespace standin::sql
