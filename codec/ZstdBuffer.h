#pragma once
// Whole chunks as standard zstd frames (RFC 8878) through libzstd, the coder of the zstd
// modes. A frame records its content size and ends with its checksum, so any zstd reader
// takes a payload alone. Each thread keeps one compression and one decompression context
// between chunks; the bytes of a frame depend only on the level and the data, so a file is
// the same whichever thread coded each chunk. Raise EZstdError with "zstd error: <reason>".
#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

// Writes one frame of Data at Level to Out from Start on (the bytes before stay), and Out
// ends with it. REQUIRES: Out.size() >= Start.
void ZstdCompressChunk(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, int Level,
                       std::size_t Start);

// Out receives the plain bytes of the one frame that Data/Size holds whole. The frame must
// announce exactly ExpectedSize bytes and give them; anything else raises, before any
// buffer of a size the frame claims is taken.
void ZstdDecompressChunk(const void* Data, std::int64_t Size, std::int64_t ExpectedSize, std::vector<std::uint8_t>& Out);

}  // namespace codec
