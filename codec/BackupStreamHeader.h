#pragma once
// The start of the server's native backup stream, the plain data of every ".akb" file: its
// header frame says what the backup set is and which database files it holds, as the
// server itself lists them for RESTORE FILELISTONLY (the stream's layout is the server's,
// see standin/sql/backup/BACKUP-FORMAT.md). Read on a machine without the server, from the
// first plain bytes of a file. Pure functions, any thread; but ReadBackupStreamHeader, which
// reads an open file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace codec {

// Key and value texts in stream order; a key may repeat ("file").
using TStreamFields = std::vector<std::pair<std::string, std::string>>;

struct TBackupStreamHeader {
  TStreamFields Fields;             // every field but "file"
  std::vector<TStreamFields> Files;  // one per database file, in stream order

  // The value of Key among Fields; empty when there is none.
  std::string Value(const std::string& Key) const;
};

// Bytes of a header frame before its payload, and the most payload read as a header.
inline constexpr std::size_t kStreamFrameHead = 16;
inline constexpr std::uint64_t kMostStreamHeaderPayload = 16u << 20;

// The payload length of the header frame whose first kStreamFrameHead bytes are Head;
// -1 when Head starts no header frame or announces more than kMostStreamHeaderPayload.
std::int64_t BackupStreamHeaderLength(const std::uint8_t* Head);

// Reads the header frame Frame (head, payload and checksum, Size bytes in all). Returns
// false with Error naming the cause when it is no header frame, its checksum does not
// match or a field runs past its payload.
bool ParseBackupStreamHeader(const std::uint8_t* Frame, std::size_t Size, TBackupStreamHeader& Header,
                             std::string& Error);

class TAKBFile;

// The header frame at the start of the plain data of File: every reader of a backup reads
// it before it uses or hands on any of that data, as what does not start with one is no
// backup. File is rewound to its first chunk afterwards; FrameSize, when given, gets the
// bytes the frame took. Raises codec::ENotABackup with ParseBackupStreamHeader's cause, or
// the file's own read error. REQUIRES: File opened for reading, at the start of its data.
TBackupStreamHeader ReadBackupStreamHeader(TAKBFile& File, std::int64_t* FrameSize = nullptr);

// The frame checksum of the stream (two sums over the payload's little-endian words).
std::uint64_t BackupFrameChecksum(const std::uint8_t* Payload, std::size_t Size);

}  // namespace codec
