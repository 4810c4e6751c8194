#pragma once
// The data types as ODBC's SQLGetTypeInfo sees them through sp_datatype_info and
// sp_datatype_info_100: one row per type a client may declare, in the order the server
// lists them (by DATA_TYPE, the type that best stands for it first). Plain data; any
// thread.
#include <optional>
#include <string_view>
#include <vector>

namespace standin::sql {

struct OdbcTypeInfo {
  const char* type_name;
  int data_type;  // ODBC 3 code; DataTypeFor() gives the ODBC 2 one
  int precision;
  const char* literal_prefix;  // nullptr: NULL
  const char* literal_suffix;
  const char* create_params;
  bool nullable;
  bool case_sensitive;
  int searchable;                         // SQL_PRED_NONE 0, SQL_LIKE_ONLY 1, SQL_ALL_EXCEPT_LIKE 2, SQL_SEARCHABLE 3
  std::optional<int> unsigned_attribute;  // numbers only
  bool money;
  std::optional<int> auto_increment;      // numbers only
  std::optional<int> minimum_scale;
  std::optional<int> maximum_scale;
  int sql_data_type;
  std::optional<int> datetime_sub;
  std::optional<int> num_prec_radix;
  int usertype;
};

// `with_newer_date_types`: date, time, datetime2 and datetimeoffset as well (the _100 list).
const std::vector<OdbcTypeInfo>& OdbcTypeInfos(bool with_newer_date_types);
// DATA_TYPE as a client of ODBC version `odbc_version` (2 or 3) knows it.
int DataTypeFor(const OdbcTypeInfo& type, int odbc_version);

}  // namespace standin::sql
