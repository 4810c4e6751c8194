#pragma once
// The two ends of a client's TCP connection, as the engine shows them in
// sys.dm_exec_connections.
#include "standin/sql/Engine.h"

namespace standin::tds {

// Fills the request's client and local address and port from the connected socket `fd`;
// leaves them empty when the socket cannot say.
void NoteEndpoints(int fd, sql::LoginRequest* request);

}  // namespace standin::tds
