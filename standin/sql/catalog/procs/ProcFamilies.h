#pragma once
// Inside the procs/ room: the procedures of each family, which the procedure table names,
// and the small pieces the families share.
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/catalog/ViewFamilies.h"
#include "standin/sql/catalog/procs/CatalogProcs.h"
#include "standin/sql/session/QueryResult.h"

namespace standin::sql::catalog {

// A value of a char(n) or nchar(n) column: padded with blanks to its length.
Value Padded(std::string s, size_t length);
std::string Trimmed(std::string s);  // without its trailing blanks
// "SELECT columns FROM <view> rest" over the view of the database the call reads.
std::vector<std::vector<Value>> ReadView(const ProcCall& call, const char* schema, const char* view,
                                         const std::string& columns, const std::string& rest = "");
// The columns of the tables and views, with sys.columns' identity flag: catalog, schema,
// table, column, type, max_length, precision, scale, is_nullable, default, ordinal,
// is_identity, collation, object type; by table and ordinal.
std::vector<std::vector<Value>> TableColumnRows(const ProcCall& call);
std::string Kilobytes(int64_t pages);  // "<n> KB" of 8 KB pages

// ProcessProcs.cpp
void Who(const ProcCall& call);  // sp_who and sp_who2
// DatabaseProcs.cpp
void Databases(const ProcCall& call);
void SpaceUsed(const ProcCall& call);
void HelpDatabase(const ProcCall& call);
// OdbcProcs.cpp
void DataTypeInfo(const ProcCall& call);  // sp_datatype_info and sp_datatype_info_100
void Tables(const ProcCall& call);
void Columns(const ProcCall& call);
void ProcedureColumns(const ProcCall& call);  // sp_sproc_columns and sp_sproc_columns_100
// ObjectProcs.cpp
void HelpText(const ProcCall& call);
void Help(const ProcCall& call);

}  // namespace standin::sql::catalog
