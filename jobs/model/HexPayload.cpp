/*
 * Implements the hex payload codec. Bytes go through zlib deflate at best compression and then
 * become two hex digits each. The reverse path parses the hex, inflates the whole stream and
 * writes the result. Compress pulls input through a callback that fills one piece at a time and
 * reports whether more follows, so strings and streams share one loop. Destinations are written
 * only after decoding has succeeded.
 */
#include "jobs/model/HexPayload.h"

#include <zlib.h>

#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include "jobs/util/Messages.h"

namespace jobs {
namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string ZlibText(const z_stream& z, int rc) {
  return std::string(msg::kPayloadNotZlib) + (z.msg ? z.msg : zError(rc));
}

// Compresses everything `next` hands out (pieces of at most PayloadBlockSize) into `out`.
template <typename NextPiece>
std::string Compress(NextPiece&& next) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw PayloadError(ZlibText(z, Z_STREAM_ERROR));
  std::string out;
  std::vector<unsigned char> buffer(PayloadBlockSize);
  std::string piece;
  bool last = false;
  while (!last) {
    // The piece from the last call is still fed; the false result only marks it as final, which
    // switches the flush mode to Z_FINISH.
    last = !next(piece);
    z.next_in = reinterpret_cast<Bytef*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    // Keeps calling deflate while it fills the whole buffer, since a full buffer means more output
    // may be pending.
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// Expands one whole zlib stream; throws when it is damaged or ends early. Bytes after the
// end of the stream are ignored, as the reader stops there.
std::string Expand(const std::string& compressed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw PayloadError(ZlibText(z, Z_STREAM_ERROR));
  std::string out;
  std::vector<unsigned char> buffer(PayloadBlockSize);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    // Z_BUF_ERROR, or Z_OK with all input used while output space is left, means inflate needs
    // bytes the buffer does not hold, so the stream ended early.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) {
      inflateEnd(&z);
      throw PayloadError(msg::kPayloadTruncated);
    }
    if (rc != Z_OK && rc != Z_STREAM_END) {
      const std::string text = ZlibText(z, rc);
      inflateEnd(&z);
      throw PayloadError(text);
    }
  }
  inflateEnd(&z);
  return out;
}

std::string ToHex(const std::string& bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kHexDigits[c >> 4];
    hex += kHexDigits[c & 15];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    // The reported position is 1-based: for "7G" the low digit fails at i = 0, and the message
    // says 2.
    if (high < 0 || low < 0) throw PayloadError(msg::kPayloadNotHex + std::to_string(high < 0 ? i + 1 : i + 2));
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::string ReadAll(std::istream& source) {
  std::ostringstream all;
  all << source.rdbuf();
  return all.str();
}

void Publish(const std::string& bytes, std::iostream& dest) {
  dest.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  dest.seekg(0);
  dest.seekp(0);
  // Checked once after the write and both seeks, so a failure of any of them throws.
  if (!dest) throw PayloadError(msg::kPayloadStream);
}

std::string CompressAll(std::istream& source) {
  // clear() resets eof and fail flags left by earlier reads; otherwise seekg(0) would fail on a
  // stream that was already read to its end.
  source.clear();
  source.seekg(0);
  if (!source) throw PayloadError(msg::kPayloadStream);
  std::string compressed = Compress([&](std::string& piece) {
    piece.resize(PayloadBlockSize);
    source.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    piece.resize(static_cast<size_t>(source.gcount()));
    // When the size is an exact multiple of the block, the last full read does not reach eof, so
    // one more call returns an empty final piece.
    return !source.eof();
  });
  // Only bad() counts as failure, since eof and fail are expected from the final short read.
  if (source.bad()) throw PayloadError(msg::kPayloadStream);
  return compressed;
}

}  // namespace

void CompressStream(std::istream& source, std::ostream& dest) {
  const std::string compressed = CompressAll(source);
  dest.write(compressed.data(), static_cast<std::streamsize>(compressed.size()));
  if (!dest) throw PayloadError(msg::kPayloadStream);
}

void DecompressStream(std::istream& source, std::iostream& dest) { Publish(Expand(ReadAll(source)), dest); }

std::string StreamToCompressedHex(std::istream& source) { return ToHex(CompressAll(source)); }

void CompressedHexToStream(const std::string& hex, std::iostream& dest) { Publish(Expand(FromHex(hex)), dest); }

std::string StringToCompressedHex(const std::string& bytes) {
  size_t offset = 0;
  return ToHex(Compress([&](std::string& piece) {
    piece = bytes.substr(offset, PayloadBlockSize);
    offset += piece.size();
    // Example: 40000 bytes give pieces of 16534, 16534 and 6932, and after the third, offset 40000
    // is not below the size, so that piece is final. Empty input gives one empty final piece.
    return offset < bytes.size();
  }));
}

std::string CompressedHexToString(const std::string& hex) { return Expand(FromHex(hex)); }

}  // namespace jobs
