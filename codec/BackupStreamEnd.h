#pragma once
// The end of the server's native backup stream, the plain data of every ".akb" file: the
// stream ends with its trailer frame, whose checksum covers its payload and whose "bytes"
// field counts the stream's bytes before it (the stream's layout is the server's, see
// standin/sql/backup/BACKUP-FORMAT.md). A reader that cannot tell from the chunks alone whether a
// file holds all of its stream asks here. Pure functions; any thread.
#include <cstddef>
#include <cstdint>

namespace codec {

// True when Tail, the last Size bytes of a stream of StreamLength bytes in all, ends with a
// whole trailer frame that matches its checksum and counts the bytes before it.
bool EndsWithBackupStreamEnd(const std::uint8_t* Tail, std::size_t Size, std::int64_t StreamLength);

}  // namespace codec
