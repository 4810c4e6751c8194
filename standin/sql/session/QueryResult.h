#pragma once
// The columns and rows one query of a session gave, as the session sends them on.
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {

struct QueryResult {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
};

}  // namespace standin::sql
