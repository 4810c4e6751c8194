#pragma once
// Inside the catalog/ room: the row makers of each family of views, which the view table
// names, and the small pieces the families share.
#include <string>
#include <vector>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/catalog/CatalogViews.h"
#include "standin/sql/catalog/ViewSource.h"
#include "standin/sql/eval/Collation.h"
#include "standin/sql/eval/EvalOptions.h"
#include "standin/sql/parse/Parser.h"

namespace standin::sql::catalog {

using platform::LowerText;
using platform::SameText;

inline Value I(int64_t v) { return Value::Int(v); }
inline Value T(const std::string& v) { return Value::Text(v); }
inline Value B(bool v) { return Value::Int(v ? 1 : 0); }

inline constexpr const char* kServerCollation = "SQL_Latin1_General_CP1_CI_AS";

// A type as the catalogs describe it.
struct TypeFacts {
  const char* name;
  int system_type_id;
  int max_length;  // bytes; -1 for (max) and xml
  int precision;
  int scale;
  bool collatable;
};

const std::vector<TypeFacts>& SystemTypes();
const TypeFacts& FactsOf(const char* name);  // the first type for a name of none

// DatabaseViews.cpp
std::vector<Row> DatabaseRows(ViewSource&, const std::string&, const DatabaseEntry&);
std::vector<Row> ServerFileRows(ViewSource&, const std::string&, const DatabaseEntry&);
std::vector<Row> DatabaseFileRows(ViewSource&, const std::string&, const DatabaseEntry&);
// PrincipalViews.cpp
std::vector<Row> ServerPrincipalRows(ViewSource&, const std::string&, const DatabaseEntry&);
std::vector<Row> DatabaseRoleMemberRows(ViewSource&, const std::string&, const DatabaseEntry&);
std::vector<Row> DatabasePrincipalRows(ViewSource&, const std::string&, const DatabaseEntry&);
std::vector<Row> SchemaRows(ViewSource&, const std::string&, const DatabaseEntry&);
// SessionViews.cpp
std::vector<Row> ProcessRows(ViewSource&, const std::string&, const DatabaseEntry&);
// ServerViews.cpp
std::vector<Row> SystemInfoRows(ViewSource&, const std::string&, const DatabaseEntry&);
std::vector<Row> ConfigurationRows(ViewSource&, const std::string&, const DatabaseEntry&);
// TypeViews.cpp
std::vector<Row> TypeRows(ViewSource&, const std::string&, const DatabaseEntry&);
std::vector<Row> SystypeRows(ViewSource&, const std::string&, const DatabaseEntry&);
// ObjectViews.cpp
std::vector<Row> ObjectRows(ViewSource&, const std::string&, const DatabaseEntry&);

}  // namespace standin::sql::catalog
