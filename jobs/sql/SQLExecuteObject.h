#pragma once
// A connection and a query on it, made from a connection record, for the console's own
// calls to one server. The query's command time-out is the record's execution time-out
// (0: none). Used by one thread at a time.
#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {

class TSQLExecuteObject {
 public:
  explicit TSQLExecuteObject(const TConnectionProperties& connection);

  SqlConnection& Connection() { return connection_; }
  SqlQuery& Query() { return query_; }

 private:
  SqlConnection connection_;
  SqlQuery query_;
};

}  // namespace jobs
