#include "codec/BZip2Buffer.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "codec/BZip2Writer.h"
#include "codec/Errors.h"
#include "codec/Messages.h"
#include "codec/ZlibBuffer.h"

namespace codec {
namespace {

constexpr std::int64_t kMaxChunk = std::numeric_limits<unsigned int>::max();

// The work arrays libbz2 takes for each stream it reads (about 3.6 MB), kept by the
// thread for its next stream: taking them fresh for every chunk had the kernel hand out
// and clear new pages each time. A stream takes its arrays in the same sizes and order
// each time, so a request that no free array matches means the thread changed to
// another kind of stream: the free arrays are given back then, and the thread keeps at
// most one stream's set.
class TWorkArrays {
 public:
  TWorkArrays() = default;
  TWorkArrays(const TWorkArrays&) = delete;
  TWorkArrays& operator=(const TWorkArrays&) = delete;
  ~TWorkArrays() {
    for (const TArray& array : FArrays) std::free(array.Memory);
  }

  void* Take(std::size_t Bytes) {
    for (TArray& array : FArrays) {
      if (!array.InUse && array.Bytes == Bytes) {
        array.InUse = true;
        return array.Memory;
      }
    }
    ReleaseFree();
    void* memory = std::malloc(Bytes);
    if (memory == nullptr) return nullptr;  // libbz2 reports BZ_MEM_ERROR
    FArrays.push_back({memory, Bytes, true});
    return memory;
  }

  void Give(void* Memory) {
    for (TArray& array : FArrays) {
      if (array.Memory == Memory) array.InUse = false;
    }
  }

 private:
  struct TArray {
    void* Memory;
    std::size_t Bytes;
    bool InUse;
  };

  void ReleaseFree() {
    std::erase_if(FArrays, [](const TArray& array) {
      if (!array.InUse) std::free(array.Memory);
      return !array.InUse;
    });
  }

  std::vector<TArray> FArrays;
};

thread_local TWorkArrays tWorkArrays;

void* TakeArray(void*, int Items, int Size) {
  return tWorkArrays.Take(static_cast<std::size_t>(Items) * static_cast<std::size_t>(Size));
}

void GiveArray(void*, void* Memory) { tWorkArrays.Give(Memory); }

// A stream whose arrays come from the calling thread's set. REQUIRES: the stream is
// ended on the thread that started it.
bz_stream PooledStream() {
  bz_stream stream{};
  stream.bzalloc = TakeArray;
  stream.bzfree = GiveArray;
  return stream;
}

}  // namespace

int BZip2CompressCheck(int Code) {
  if (Code < 0) throw EBZCompressionError(FormatMessage(msg::kBZip2ErrorFmt, Code));
  return Code;
}

int BZip2DecompressCheck(int Code) {
  if (Code < 0) throw EBZDecompressionError(FormatMessage(msg::kBZip2ErrorFmt, Code));
  return Code;
}

void BZip2CompressBuffer(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, int BlockSize,
                         std::size_t Start) {
  if (Size < 0 || Size > kMaxChunk || BlockSize < 1 || BlockSize > 9) BZip2CompressCheck(BZ_PARAM_ERROR);
  try {
    BZip2Encode(static_cast<const std::uint8_t*>(Data), Size, BlockSize, Out, Start);
  } catch (const std::bad_alloc&) {
    Out.clear();
    BZip2CompressCheck(BZ_MEM_ERROR);
  }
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
  Out.resize(static_cast<std::size_t>(room));  // overwritten, so a kept buffer is not cleared
  bz_stream stream = PooledStream();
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
