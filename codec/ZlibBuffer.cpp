#include "codec/ZlibBuffer.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "codec/Errors.h"
#include "codec/Messages.h"

namespace codec {
namespace {

constexpr std::int64_t kMaxChunk = std::numeric_limits<uInt>::max();

std::int64_t DecodeStep(std::int64_t Size) { return (Size + 255) & ~std::int64_t{255}; }

}  // namespace

std::int64_t ZlibFirstOutputSize(std::int64_t Size) { return (Size / 10 + Size + 267) & ~std::int64_t{255}; }

int ZlibCompressCheck(int Code) {
  if (Code < 0) throw ECompressionError(msg::kZlibError);
  return Code;
}

int ZlibDecompressCheck(int Code) {
  if (Code < 0) throw EDecompressionError(msg::kZlibError);
  return Code;
}

void ZlibCompressBuffer(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, int Level) {
  if (Size < 0 || Size > kMaxChunk) throw ECompressionError(msg::kZlibError);
  z_stream stream{};
  Out.assign(static_cast<std::size_t>(ZlibFirstOutputSize(Size)), 0);
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(Data));
  stream.avail_in = static_cast<uInt>(Size);
  ZlibCompressCheck(deflateInit2(&stream, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY));
  try {
    stream.next_out = Out.data();
    stream.avail_out = static_cast<uInt>(Out.size());
    while (ZlibCompressCheck(deflate(&stream, Z_FINISH)) != Z_STREAM_END) {
      Out.resize(Out.size() + 256);
      stream.next_out = Out.data() + stream.total_out;
      stream.avail_out = 256;
    }
  } catch (...) {
    deflateEnd(&stream);
    Out.clear();
    throw;
  }
  Out.resize(stream.total_out);
  deflateEnd(&stream);
}

void ZlibDecompressBuffer(const void* Data, std::int64_t Size, std::int64_t ExpectedSize,
                          std::vector<std::uint8_t>& Out) {
  if (Size < 0 || Size > kMaxChunk || ExpectedSize < 0) throw EDecompressionError(msg::kZlibError);
  const std::int64_t step = std::max<std::int64_t>(DecodeStep(Size), 256);
  // A stream of Size bytes cannot inflate by more than about 1032:1; start within that.
  // one byte of room beyond ExpectedSize lets the stream end be seen when it fits exactly
  const std::int64_t limit = ExpectedSize > 0 ? ExpectedSize + 1 : 0;
  const std::int64_t room = limit > 0 ? std::min(limit, Size * 1032 + step) : step;
  Out.assign(static_cast<std::size_t>(room), 0);
  z_stream stream{};
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(Data));
  stream.avail_in = static_cast<uInt>(Size);
  ZlibDecompressCheck(inflateInit(&stream));
  try {
    stream.next_out = Out.data();
    stream.avail_out = static_cast<uInt>(Out.size());
    for (;;) {
      const int code = ZlibDecompressCheck(inflate(&stream, Z_NO_FLUSH));
      if (code == Z_STREAM_END) break;
      if (stream.avail_out != 0) throw EDecompressionError(msg::kZlibError);  // input ended early
      if (limit > 0 && static_cast<std::int64_t>(stream.total_out) >= limit) {
        throw EDecompressionError(msg::kZlibError);  // more than the chunk announced
      }
      std::int64_t grow = step;
      if (limit > 0) grow = std::min(grow, limit - static_cast<std::int64_t>(stream.total_out));
      Out.resize(Out.size() + static_cast<std::size_t>(grow));
      stream.next_out = Out.data() + stream.total_out;
      stream.avail_out = static_cast<uInt>(grow);
    }
  } catch (...) {
    inflateEnd(&stream);
    Out.clear();
    throw;
  }
  Out.resize(stream.total_out);
  inflateEnd(&stream);
}

namespace {

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One coder of each kind per thread, kept between chunks: a compressor's tables are as
// large as a chunk's output, and making them anew for each chunk costs more than using them.
libdeflate_compressor* CompressorFor(int Level) {
  thread_local int level = -1;
  thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
  if (!compressor || level != Level) {
    compressor.reset(libdeflate_alloc_compressor(Level));
    level = Level;
  }
  if (!compressor) throw ECompressionError(msg::kZlibError);
  return compressor.get();
}

libdeflate_decompressor* Decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) throw EDecompressionError(msg::kZlibError);
  return decompressor.get();
}

}  // namespace

void DeflateChunk(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, int Level, std::size_t Start) {
  if (Size < 0 || Size > kMaxChunk) throw ECompressionError(msg::kZlibError);
  libdeflate_compressor* compressor = CompressorFor(Level);
  const std::size_t end = Start + libdeflate_zlib_compress_bound(compressor, static_cast<std::size_t>(Size));
  if (Out.size() < end) Out.resize(end);  // a buffer kept between chunks is not cleared again
  const std::size_t written =
      libdeflate_zlib_compress(compressor, Data, static_cast<std::size_t>(Size), Out.data() + Start, end - Start);
  Out.resize(Start + written);
  if (written == 0) throw ECompressionError(msg::kZlibError);
}

void FastDeflateChunk(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, std::size_t Start) {
  if (Size < 0 || Size > kMaxChunk) throw ECompressionError(msg::kZlibError);
  // the level's hash tables, kept between chunks as the libdeflate compressors are
  thread_local std::vector<std::uint8_t> levelBuffer(ISAL_DEF_LVL2_DEFAULT);
  const auto size = static_cast<std::size_t>(Size);
  // room for stored blocks' headers where the data does not compress, and the zlib frame
  const std::size_t end = Start + size + size / 64 + 1024;
  if (Out.size() < end) Out.resize(end);
  // zeroed first: the init leaves the window size (hist_bits) as it finds it, and a stale
  // small value cuts the matches short
  isal_zstream stream{};
  isal_deflate_stateless_init(&stream);
  stream.level = 2;
  stream.level_buf = levelBuffer.data();
  stream.level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
  stream.gzip_flag = IGZIP_ZLIB;
  stream.end_of_stream = 1;
  stream.flush = NO_FLUSH;
  stream.next_in = static_cast<std::uint8_t*>(const_cast<void*>(Data));
  stream.avail_in = static_cast<std::uint32_t>(size);
  stream.next_out = Out.data() + Start;
  stream.avail_out = static_cast<std::uint32_t>(end - Start);
  if (isal_deflate_stateless(&stream) != COMP_OK) return DeflateChunk(Data, Size, Out, 1, Start);
  Out.resize(Start + stream.total_out);
}

void InflateChunk(const void* Data, std::int64_t Size, std::int64_t ExpectedSize, std::vector<std::uint8_t>& Out) {
  if (Size < 0 || Size > kMaxChunk || ExpectedSize <= 0) {
    Out.clear();
    throw EDecompressionError(msg::kZlibError);
  }
  Out.resize(static_cast<std::size_t>(ExpectedSize));  // overwritten, so not cleared first
  std::size_t used = 0, produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(Decompressor(), Data, static_cast<std::size_t>(Size),
                                                                 Out.data(), Out.size(), &used, &produced);
  if (result != LIBDEFLATE_SUCCESS) {
    Out.clear();
    throw EDecompressionError(msg::kZlibError);
  }
  Out.resize(produced);
}

}  // namespace codec
