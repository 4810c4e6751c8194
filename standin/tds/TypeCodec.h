#pragma once
// How the engine's column types and values look on the wire, both ways: TYPE_INFO and
// values for result sets and output parameters, and parameters read from RPC requests.
// Pure functions. A value the engine sends that cannot be encoded under its column (text
// that is no datetime, a number beyond 38 digits) goes out as NULL; a malformed parameter
// throws ProtocolError.
#include <string>

#include "standin/sql/Engine.h"
#include "standin/tds/Wire.h"

namespace standin::tds {

// True when values of the column travel as PLP chunks ((max) types).
bool IsPlp(const sql::ColumnInfo& column);
void WriteTypeInfo(WireWriter& out, const sql::ColumnInfo& column);
void WriteValue(WireWriter& out, const sql::ColumnInfo& column, const sql::Value& value);

// The column as a client of `tds_version` receives it: date, time, datetime2 and
// datetimeoffset came with TDS 7.3; older clients get them as nvarchar of their text.
sql::ColumnInfo ForClient(const sql::ColumnInfo& column, uint32_t tds_version);

// Reads TYPE_INFO and one value of an RPC parameter.
void ReadParameter(WireReader& in, sql::ColumnInfo* type, sql::Value* value);

// Conversions shared with the tests: decimal text <-> scaled integer bytes, datetime text.
std::string DecimalToMagnitude(const std::string& text, int scale, bool* negative, bool* overflow);
std::string MagnitudeToDecimal(std::string_view le_bytes, bool negative, int scale);
bool DateTimeToWire(const std::string& text, int32_t* days, uint32_t* ticks);
// The value bytes (no length) of a date, time, datetime2, datetimeoffset or smalldatetime
// column for its engine text; false when the text is none of the engine's forms.
bool DateOrTimeToWire(const sql::ColumnInfo& column, const std::string& text, std::string* bytes);
std::string WireToDateTime(int32_t days, uint32_t ticks);

}  // namespace standin::tds
