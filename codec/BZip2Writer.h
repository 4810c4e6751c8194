#pragma once
// BZip2Encode: a writer of standard bzip2 streams (any bzip2 decoder reads them), with
// its own block sort on a suffix sorter, which is quicker than the reference library's.
// Reading stays with the library (BZip2Buffer.h). The output depends on the input and
// the block size only, never on the thread. Safe on any thread; each thread keeps the
// work buffers of its largest block (about 8 x 100000 x BlockSize bytes) for the next.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

// Writes Data[0, Size) as one bzip2 stream with blocks of at most BlockSize x 100000
// bytes (1 to 9) to Out from Start on; the bytes before stay and Out ends with the
// stream. Throws std::bad_alloc when the work buffers cannot be had.
// REQUIRES: Out.size() >= Start, 1 <= BlockSize <= 9, Size >= 0.
void BZip2Encode(const std::uint8_t* Data, std::int64_t Size, int BlockSize, std::vector<std::uint8_t>& Out,
                 std::size_t Start);

}  // namespace codec
