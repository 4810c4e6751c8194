#pragma once
// Query results of the agent's local databases as table replies (root "Table").
//
// Column types, from the declared type of the query column: integer types give "int" (the
// value as a 32-bit integer, held to that range); date and time types give "datetime";
// every other column, an auto-increment counter and an expression among them, gives "char"
// with the value's text (a floating-point value with "." as decimal mark). NULL gives 0,
// an empty text or day 0. A char column whose longest value is above 8000 characters gets
// that length as its "Size", so a reader does not cut it; other columns have no "Size".
//
// Pure functions over a result, any thread; QueryToXml uses the storage as TDataStorage does.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "jobs/history/DataStorage.h"

namespace agent {

// Fills Xml (cleared first) with a "Table" of the columns that pass FieldFilter and every
// row. A column passes when the filter is empty or its name, upper-cased, occurs anywhere in
// the upper-cased filter.
void DatasetToXmlTable(const jobs::TQueryResult& DataSet, pugi::xml_document& Xml, const std::string& FieldFilter = "");

// Runs the query with its bound parameters and writes the result as above, without filter.
// The storage's connection is closed afterwards in every case. Errors: EDataStorageError.
void QueryToXml(jobs::TDataStorage& Storage, const std::string& Sql, const std::vector<jobs::TSqlValue>& Params,
                pugi::xml_document& Xml);

}  // namespace agent
