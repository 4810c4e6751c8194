#pragma once
// Whole-buffer zlib coding (RFC 1950 streams: deflate method 8, window bits 15, memory
// level 8, default strategy). Raises ECompressionError / EDecompressionError with the
// message "error" when zlib reports a negative code. Safe on any thread.
//
// The zlib functions are the reference writer and reader of such streams; chunks are
// coded by DeflateChunk and InflateChunk.
#include <cstdint>
#include <vector>

namespace codec {

// The first output room for Size bytes: (Size + Size div 10 + 12) rounded up to 256.
std::int64_t ZlibFirstOutputSize(std::int64_t Size);

void ZlibCompressBuffer(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, int Level);

// Decodes one complete stream. ExpectedSize above 0 is also the limit: a stream that
// would produce more raises instead of growing the buffer without bound. The buffer
// grows with the produced data, so a false ExpectedSize costs no large allocation.
void ZlibDecompressBuffer(const void* Data, std::int64_t Size, std::int64_t ExpectedSize,
                          std::vector<std::uint8_t>& Out);

// Whole chunks of known size through libdeflate, the coder of the zlib modes: standard
// RFC 1950 streams, so streams that zlib wrote are read too. Raise like the above. Each
// thread keeps one compressor (of the last level) and one decompressor.
// DeflateChunk writes the stream to Out from Start on (the bytes before stay), and Out
// ends with it. REQUIRES: Out.size() >= Start.
void DeflateChunk(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, int Level, std::size_t Start);
// The same stream format from the fast deflate coder (ISA-L's level 2): about twice the
// speed of libdeflate's level 1 at sizes between it and zlib's level 1. A chunk the fast
// coder cannot fit in its bound is written by libdeflate's level 1 instead.
void FastDeflateChunk(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, std::size_t Start);
// Out receives the stream's bytes; a stream of more than ExpectedSize bytes raises.
void InflateChunk(const void* Data, std::int64_t Size, std::int64_t ExpectedSize, std::vector<std::uint8_t>& Out);

// Hand back Code when it is 0 or above, else raise.
int ZlibCompressCheck(int Code);
int ZlibDecompressCheck(int Code);

}  // namespace codec
