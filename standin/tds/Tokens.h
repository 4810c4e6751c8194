#pragma once
// Writers of the response tokens the stand-in sends (layouts in PROTOCOL.md). Each
// appends one whole token to a WireWriter; none fails.
#include <cstdint>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/tds/Wire.h"

namespace standin::tds {

void WriteEnvChange(WireWriter& out, uint8_t type, const std::string& new_value, const std::string& old_value);
// Collation and transaction changes carry bytes, not text.
void WriteEnvChangeBytes(WireWriter& out, uint8_t type, std::string_view new_value, std::string_view old_value);
// INFO for severity 10 and below, ERROR above.
void WriteMessage(WireWriter& out, const sql::ServerMessage& m, const std::string& server_name);
void WriteLoginAck(WireWriter& out, uint32_t tds_version, const std::string& program, uint32_t program_version);
void WriteDone(WireWriter& out, uint8_t token, uint16_t status, uint16_t command, uint64_t count);
void WriteColMetadata(WireWriter& out, const std::vector<sql::ColumnInfo>& columns);
// ROW, or NBCROW when a value is NULL (fewer bytes, and the only way for PLP NULLs
// to stay short). `values` may be shorter than `columns`: the rest are NULL.
void WriteRow(WireWriter& out, const std::vector<sql::ColumnInfo>& columns, const std::vector<sql::Value>& values);
void WriteReturnStatus(WireWriter& out, int32_t status);
void WriteReturnValue(WireWriter& out, uint16_t ordinal, const std::string& name, const sql::ColumnInfo& type,
                      const sql::Value& value);

}  // namespace standin::tds
