#pragma once
// The bulk-load message (packet type 7) that follows INSERT BULK: COLMETADATA, one ROW
// token per row, DONE. Pure; malformed input throws ProtocolError. Layout in PROTOCOL.md.
#include <string_view>

#include "standin/sql/Engine.h"

namespace standin::tds {

// The columns as the client describes them and every row's values.
sql::BulkLoadRequest ParseBulkLoad(std::string_view payload);

}  // namespace standin::tds
