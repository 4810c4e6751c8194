#pragma once
// The store of named SQL templates: the T-SQL sent to SQL Server for server facts,
// configuration switches and the agent's verbs, and the DDL of the local SQLite files.
//
// A template is the block of lines between "[Name].[BEGIN]" and "[Name].[END]"; a name that
// is not in the store is taken as the statement itself. The store is read-only after
// construction, so any thread may use it.
#include <string>
#include <string_view>
#include <vector>

namespace jobs {

class TSQLModule {
 public:
  // The store of the system's templates.
  TSQLModule();
  // A store made of the given text (lines separated by LF or CR LF).
  explicit TSQLModule(std::string_view storeText);

  // Clears `lines`, then appends the lines of every block named `name` (markers compared
  // whole, without regard to case). True when at least one line was appended.
  bool GetSQLTemplate(std::string_view name, std::vector<std::string>& lines) const;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The program's store, made on first use.
const TSQLModule& SQLModule();

bool GetSQLTemplate(std::string_view name, std::vector<std::string>& lines);

// The statement of template `nameOrSql` (lines joined by LF), or `nameOrSql` itself when
// the store has no such template.
std::string TemplateOrText(std::string_view nameOrSql, const TSQLModule& store = SQLModule());

// Closes `query`, loads the template or text into it, then opens it (a result set is
// expected) or executes it. Errors of the query pass to the caller.
// REQUIRES: Query offers Close(), SetSQL(std::string), Open() and Execute().
template <typename Query>
void RunSQLTemplate(Query& query, std::string_view nameOrSql, bool open) {
  query.Close();
  query.SetSQL(TemplateOrText(nameOrSql));
  if (open) {
    query.Open();
  } else {
    query.Execute();
  }
}

}  // namespace jobs
