#pragma once
// Parsing of the client's requests after login: SQL batch, RPC and transaction manager
// messages. Pure functions over a message payload; malformed input throws ProtocolError.
#include <string>
#include <string_view>
#include <vector>

#include "standin/sql/Engine.h"

namespace standin::tds {

// Skips ALL_HEADERS (total length, then headers) and returns what follows.
std::string_view SkipAllHeaders(std::string_view payload);

// The UTF-16 text of a SQL batch, as UTF-8.
std::string ParseSqlBatch(std::string_view payload);

// The procedures of one RPC message. Well-known ids become their names ("sp_executesql").
std::vector<sql::RpcRequest> ParseRpc(std::string_view payload);
const char* ProcedureName(uint16_t id);  // nullptr for an unknown id

// A transaction manager request turned into the T-SQL it stands for
// ("BEGIN TRANSACTION", "COMMIT TRANSACTION", ...).
std::string ParseTransactionRequest(std::string_view payload);

}  // namespace standin::tds
