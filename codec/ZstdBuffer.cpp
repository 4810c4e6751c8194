/*
 * Codes each chunk as one zstd frame carrying its content size and a checksum, through contexts
 * that each thread keeps between calls. Compression resets the kept context's session and
 * parameters before setting the level, so nothing from an earlier chunk shapes the output.
 * Decompression checks the frame's extent and announced size against the caller's expectation
 * before sizing the output, then requires the frame to fill it exactly. Every failure is raised
 * through Fail as EZstdError.
 */
#include "codec/ZstdBuffer.h"

#include <zstd.h>

#include <memory>

#include "codec/Errors.h"
#include "codec/Messages.h"

namespace codec {
namespace {

struct FreeCompression {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDecompression {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

[[noreturn]] void Fail(const char* Reason) { throw EZstdError(FormatMessage(msg::kZstdErrorFmt, std::string(Reason))); }

std::size_t Checked(std::size_t Code) {
  if (ZSTD_isError(Code)) Fail(ZSTD_getErrorName(Code));
  return Code;
}

// Kept by the thread: a context's tables are as large as a chunk's window, and making them
// anew for each chunk costs more than clearing them.
ZSTD_CCtx* CompressionContext() {
  thread_local std::unique_ptr<ZSTD_CCtx, FreeCompression> context(ZSTD_createCCtx());
  if (!context) Fail("out of memory");
  return context.get();
}

ZSTD_DCtx* DecompressionContext() {
  thread_local std::unique_ptr<ZSTD_DCtx, FreeDecompression> context(ZSTD_createDCtx());
  if (!context) Fail("out of memory");
  return context.get();
}

}  // namespace

void ZstdCompressChunk(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out, int Level,
                       std::size_t Start) {
  if (Size < 0) Fail("negative size");
  ZSTD_CCtx* context = CompressionContext();
  // Without the full reset, a level or flag set for an earlier chunk on this thread would carry
  // over into this frame.
  Checked(ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters));
  Checked(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, Level));
  Checked(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1));
  Checked(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1));
  const std::size_t end = Start + ZSTD_compressBound(static_cast<std::size_t>(Size));
  if (Out.size() < end) Out.resize(end);  // a buffer kept between chunks is not cleared again
  const std::size_t written =
      Checked(ZSTD_compress2(context, Out.data() + Start, end - Start, Data, static_cast<std::size_t>(Size)));
  // Trims the bound's slack so Out ends with the frame: Start 10 and a 300-byte frame leave Out at
  // 310 bytes.
  Out.resize(Start + written);
}

void ZstdDecompressChunk(const void* Data, std::int64_t Size, std::int64_t ExpectedSize, std::vector<std::uint8_t>& Out) {
  if (Size <= 0 || ExpectedSize <= 0) {
    Out.clear();
    Fail("empty frame");
  }
  const auto size = static_cast<std::size_t>(Size);
  // one frame exactly, announcing the chunk's size
  const std::size_t frame = ZSTD_findFrameCompressedSize(Data, size);
  const unsigned long long announced = ZSTD_getFrameContentSize(Data, size);
  // A payload with trailing bytes or a second frame gives frame below size; a frame of unknown
  // content size reports a sentinel that no positive ExpectedSize equals, so it is refused here
  // too.
  if (ZSTD_isError(frame) || frame != size || announced != static_cast<unsigned long long>(ExpectedSize)) {
    Out.clear();
    Fail(ZSTD_isError(frame) ? ZSTD_getErrorName(frame) : "payload is not one frame of the chunk's size");
  }
  Out.resize(static_cast<std::size_t>(ExpectedSize));  // overwritten, so not cleared first
  const std::size_t produced = ZSTD_decompressDCtx(DecompressionContext(), Out.data(), Out.size(), Data, size);
  // Checked raises with zstd's own reason when decoding failed; only a valid but short decode
  // reaches the second Fail.
  if (ZSTD_isError(produced) || produced != Out.size()) {
    Out.clear();
    Checked(produced);
    Fail("frame gave fewer bytes than it announced");
  }
}

}  // namespace codec
