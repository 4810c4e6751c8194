#pragma once
// What the system procedures over the catalog read of the session that calls them: all the
// catalog views read, the views themselves, and where the procedure's output goes. The
// session implements both; a procedure runs on the session's thread, inside the call.
#include <string>
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/sql/catalog/ViewSource.h"

namespace standin::sql::catalog {

class ProcSource : public ViewSource {
 public:
  using ViewSource::Query;
  // A query with its parameters (?1, ?2, ...) on the session's connection.
  virtual std::vector<std::vector<Value>> Query(const std::string& sql, const std::vector<Value>& params) = 0;
  // The table that holds catalog view `view` as it stands for this call.
  // REQUIRES: `view` names a catalog view (CatalogViews.h).
  virtual std::string ViewTable(const ObjectName& view) = 0;
};

// Where a procedure's output goes, in the order the procedure gives it.
class ProcOutput {
 public:
  virtual ~ProcOutput() = default;
  // One result set and its DONE with the count of its rows.
  virtual void Send(const std::vector<ColumnInfo>& columns, const std::vector<std::vector<Value>>& rows) = 0;
  // An informational message from the procedure.
  virtual void Inform(const std::string& text) = 0;
};

}  // namespace standin::sql::catalog
