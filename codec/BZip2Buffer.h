#pragma once
// Whole-buffer bzip2 coding: streams written by the project's own writer (BZip2Writer.h)
// and read by the library (small-memory mode off). Raises EBZCompressionError /
// EBZDecompressionError with "error %d" (the library's code) on a negative code. Safe
// on any thread; each thread keeps the work buffers of its last stream for the next one.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

// BlockSize in units of 100000 bytes (1 to 9). Writes one standard bzip2 stream to Out
// from Start on (the bytes before stay), and Out ends with it. REQUIRES: Out.size() >= Start.
void BZip2CompressBuffer(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, int BlockSize,
                         std::size_t Start = 0);

// ExpectedSize above 0 is also the limit, as for ZlibDecompressBuffer.
void BZip2DecompressBuffer(const void* Data, std::int64_t Size, std::int64_t ExpectedSize,
                           std::vector<std::uint8_t>& Out);

int BZip2CompressCheck(int Code);
int BZip2DecompressCheck(int Code);

}  // namespace codec
