#include "codec/BZip2Buffer.h"

#include <bzlib.h>

#include <algorithm>
#include <limits>

#include "codec/Errors.h"
#include "codec/Messages.h"
#include "codec/ZlibBuffer.h"

namespace codec {
namespace {

constexpr std::int64_t kMaxChunk = std::numeric_limits<unsigned int>::max();

}  // namespace

int BZip2CompressCheck(int Code) {
  if (Code < 0) throw EBZCompressionError(FormatMessage(msg::kBZip2ErrorFmt, Code));
  return Code;
}

int BZip2DecompressCheck(int Code) {
  if (Code < 0) throw EBZDecompressionError(FormatMessage(msg::kBZip2ErrorFmt, Code));
  return Code;
}

void BZip2CompressBuffer(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, int BlockSize) {
  if (Size < 0 || Size > kMaxChunk) BZip2CompressCheck(BZ_PARAM_ERROR);
  bz_stream stream{};
  Out.assign(static_cast<std::size_t>(ZlibFirstOutputSize(Size)), 0);
  BZip2CompressCheck(BZ2_bzCompressInit(&stream, BlockSize, 0, 0));
  stream.next_in = static_cast<char*>(const_cast<void*>(Data));
  stream.avail_in = static_cast<unsigned int>(Size);
  std::size_t produced = 0;
  try {
    stream.next_out = reinterpret_cast<char*>(Out.data());
    stream.avail_out = static_cast<unsigned int>(Out.size());
    for (;;) {
      const int code = BZip2CompressCheck(BZ2_bzCompress(&stream, BZ_FINISH));
      produced = Out.size() - stream.avail_out;
      if (code == BZ_STREAM_END) break;
      Out.resize(Out.size() + 256);
      stream.next_out = reinterpret_cast<char*>(Out.data() + produced);
      stream.avail_out = 256;
    }
  } catch (...) {
    BZ2_bzCompressEnd(&stream);
    Out.clear();
    throw;
  }
  Out.resize(produced);
  BZ2_bzCompressEnd(&stream);
}

void BZip2DecompressBuffer(const void* Data, std::int64_t Size, std::int64_t ExpectedSize,
                           std::vector<std::uint8_t>& Out) {
  if (Size < 0 || Size > kMaxChunk || ExpectedSize < 0) BZip2DecompressCheck(BZ_PARAM_ERROR);
  const std::int64_t step = std::max<std::int64_t>((Size + 255) & ~std::int64_t{255}, 256);
  // bzip2 can expand a great deal, so the buffer grows with the output (doubling)
  // up to ExpectedSize instead of trusting a claimed size up front.
  // one byte of room beyond ExpectedSize lets the stream end be seen when it fits exactly
  const std::int64_t limit = ExpectedSize > 0 ? ExpectedSize + 1 : 0;
  const std::int64_t room = limit > 0 ? std::min(limit, std::max<std::int64_t>(step, Size * 16)) : step;
  Out.assign(static_cast<std::size_t>(room), 0);
  bz_stream stream{};
  BZip2DecompressCheck(BZ2_bzDecompressInit(&stream, 0, 0));
  stream.next_in = static_cast<char*>(const_cast<void*>(Data));
  stream.avail_in = static_cast<unsigned int>(Size);
  std::size_t produced = 0;
  try {
    stream.next_out = reinterpret_cast<char*>(Out.data());
    stream.avail_out = static_cast<unsigned int>(Out.size());
    for (;;) {
      const int code = BZip2DecompressCheck(BZ2_bzDecompress(&stream));
      produced = Out.size() - stream.avail_out;
      if (code == BZ_STREAM_END) break;
      if (stream.avail_out != 0) BZip2DecompressCheck(BZ_UNEXPECTED_EOF);  // input ended early
      if (limit > 0 && static_cast<std::int64_t>(produced) >= limit) {
        BZip2DecompressCheck(BZ_OUTBUFF_FULL);  // more than the chunk announced
      }
      std::int64_t grow = std::max<std::int64_t>(step, static_cast<std::int64_t>(Out.size()));
      if (limit > 0) grow = std::min<std::int64_t>(grow, limit - static_cast<std::int64_t>(produced));
      Out.resize(Out.size() + static_cast<std::size_t>(grow));
      stream.next_out = reinterpret_cast<char*>(Out.data() + produced);
      stream.avail_out = static_cast<unsigned int>(grow);
    }
  } catch (...) {
    BZ2_bzDecompressEnd(&stream);
    Out.clear();
    throw;
  }
  Out.resize(produced);
  BZ2_bzDecompressEnd(&stream);
}

}  // namespace codec
