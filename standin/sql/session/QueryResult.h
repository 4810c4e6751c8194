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

// A column of an answer the engine makes itself (procedures, catalog calls, RESTORE's
// lists): text and binary columns take their size.
inline ColumnInfo Col(const char* name, SqlType type, int size = 0, bool nullable = true) {
  ColumnInfo c;
  c.name = name;
  c.type = type;
  c.size = size;
  c.nullable = nullable;
  return c;
}

// A numeric column of Precision digits and no scale.
inline ColumnInfo NumericCol(const char* name, int precision) {
  ColumnInfo c = Col(name, SqlType::Numeric);
  c.precision = precision;
  return c;
}

}  // namespace standin::sql
