#pragma once
// Values as extended procedures see them: the byte layouts of the ODS data types, and
// their conversion to and from the engine's values. Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "standin/sql/Engine.h"

namespace standin::ods {

// One value between an ODS byte layout and an engine value.
struct Datum {
  enum class Kind { Null, Int, Float, Text, Binary, DateTime, Decimal };
  Kind kind = Kind::Null;
  int64_t i = 0;
  double f = 0;
  std::string s;       // Text (UTF-8), Binary (raw) or Decimal ("-12.3400")
  int32_t days = 0;    // DateTime: days since 1 January 1900
  uint32_t ticks = 0;  // DateTime: 1/300 s since midnight

  static Datum Null() { return {}; }
  static Datum Int(int64_t v) { Datum d; d.kind = Kind::Int; d.i = v; return d; }
  static Datum Float(double v) { Datum d; d.kind = Kind::Float; d.f = v; return d; }
  static Datum Text(std::string v) { Datum d; d.kind = Kind::Text; d.s = std::move(v); return d; }
  static Datum Binary(std::string v) { Datum d; d.kind = Kind::Binary; d.s = std::move(v); return d; }
  static Datum Decimal(std::string v) { Datum d; d.kind = Kind::Decimal; d.s = std::move(v); return d; }
  static Datum DateTime(int32_t days, uint32_t ticks) {
    Datum d; d.kind = Kind::DateTime; d.days = days; d.ticks = ticks; return d;
  }
};

bool IsKnownType(int type);
bool IsCharType(int type);     // 8-bit text types
bool IsUnicodeType(int type);  // UTF-16 text types
bool IsBinaryType(int type);
// Fixed size that allows no NULL (SRVINT4, SRVDATETIME, ...): its byte size; else 0.
int FixedSize(int type);

// Reads `len` bytes of `type`. A zero length of a type that is not fixed-size is NULL.
// nullopt when the type is unknown or the bytes do not fit it.
std::optional<Datum> ReadDatum(int type, const void* data, int len);

// The bytes of `datum` as `type`, at most `max_len` bytes (-1: no limit). nullopt
// when the conversion is not possible, overflows or does not fit; NULL gives "".
std::optional<std::string> WriteDatum(const Datum& datum, int type, int max_len);

// Engine value <-> datum. A value's kind follows its column type (Engine.h).
sql::Value ToValue(const Datum& datum, sql::SqlType type);
Datum FromValue(const sql::Value& value, sql::SqlType type);

// The ODS type and maximal byte length under which a parameter of `info` is seen.
int OdsTypeOf(const sql::ColumnInfo& info);
uint32_t OdsMaxLength(const sql::ColumnInfo& info);

// The result column that an ODS destination type and length describe.
std::optional<sql::ColumnInfo> ColumnFor(int dest_type, int dest_len, std::string name);

// Text conversions used by the above.
std::string Utf16LeToUtf8(const std::string& bytes);
std::string Utf8ToUtf16Le(const std::string& text);
std::optional<Datum> ParseDateTime(const std::string& text);
std::string FormatDateTime(int32_t days, uint32_t ticks);  // "YYYY-MM-DD HH:MM:SS.mmm"

}  // namespace standin::ods
