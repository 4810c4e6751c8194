/*
 * Builds and reads one chunk, a fixed header followed by a payload. CompressBuffer writes the
 * payload into Out at kChunkHeaderSize first, using the coder that Mode selects and encrypting it
 * when a password is given. It then stores the header, with the packed size taken from what the
 * payload used, in front of it. DecompressBuffer loads and checks the header, decrypts the
 * payload, decodes it and verifies the CRC. Every failure leaves Out empty and returns false, and
 * exceptions never escape.
 */
#include "codec/ChunkContainer.h"

#include <cstring>
#include <new>

#include "codec/BZip2Buffer.h"
#include "codec/CipherUtil.h"
#include "codec/Crc32.h"
#include "codec/DecodeBounds.h"
#include "codec/PasswordCipher.h"
#include "codec/PpmModel.h"
#include "codec/ZlibBuffer.h"
#include "codec/ZstdBuffer.h"

namespace codec {
namespace {

struct PpmParameters {
  int MaxOrder;
  int MemoryMB;
};

bool IsZlib(int mode) { return mode == cmZlibFast || mode == cmZlibNormal || mode == cmZlibMax; }
bool IsBZip2(int mode) { return mode == cmBZip2Fast || mode == cmBZip2Normal || mode == cmBZip2Max; }

// Only cmZlibNormal gets level 5; every other zlib mode that reaches DeflateChunk gets 9.
int ZlibLevel(int mode) { return mode == cmZlibNormal ? 5 : 9; }
// Any zstd mode other than fast or normal gets level 9.
int ZstdLevel(int mode) { return mode == cmZstdFast ? 1 : (mode == cmZstdNormal ? 3 : 9); }
int BZip2BlockSize(int mode) { return mode == cmBZip2Fast ? 2 : (mode == cmBZip2Normal ? 6 : 9); }
// Every mode other than the fast and normal PPM modes gets order 13 and 50 MB.
PpmParameters PpmFor(int mode) {
  if (mode == cmPpmFast) return {3, 10};
  if (mode == cmPpmNormal) return {5, 25};
  return {13, 50};
}

void PutLE32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value) { StoreLE32(v.data() + at, value); }

// Out holds at least Size bytes from here on, keeping what it has: a buffer kept between
// chunks is not cleared again for each one.
void GrowTo(std::vector<std::uint8_t>& out, std::size_t size) {
  if (out.size() < size) out.resize(size);
}

// PPM payload: plain length, then per block its packed length and the block.
bool PpmCompress(const std::uint8_t* data, std::int32_t size, int mode, std::vector<std::uint8_t>& payload,
                 std::size_t start) {
  const PpmParameters ppm = PpmFor(mode);
  const std::int64_t blockSize = BlockSizeForMode(mode);
  // The first guess is the size plus 5% plus 50 bytes; for example, 1000000 input bytes reserve
  // 1050050 bytes after start.
  GrowTo(payload, start + static_cast<std::size_t>(size) + size / 20 + 50);
  PutLE32(payload, start, static_cast<std::uint32_t>(size));
  std::size_t pos = start + 4;
  for (std::int64_t done = 0; done < size;) {
    const std::int64_t length = std::min<std::int64_t>(blockSize, size - done);
    // Four bytes are held back for the block's length field.
    std::int64_t room = static_cast<std::int64_t>(payload.size()) - static_cast<std::int64_t>(pos) - 4;
    std::int64_t coded = room > 4 ? PpmEncodeBlock(data + done, length, payload.data() + pos + 4, room, ppm.MaxOrder,
                                                   ppm.MemoryMB)
                                  : -1;
    if (coded < 0) {
      // The block did not fit the room left: grow the area for it and code it again.
      GrowTo(payload, pos + 4 + static_cast<std::size_t>(2 * length + 1024));
      room = static_cast<std::int64_t>(payload.size() - pos - 4);
      coded = PpmEncodeBlock(data + done, length, payload.data() + pos + 4, room, ppm.MaxOrder, ppm.MemoryMB);
      if (coded < 0) return false;
    }
    PutLE32(payload, pos, static_cast<std::uint32_t>(coded));
    pos += 4 + static_cast<std::size_t>(coded);
    done += length;
  }
  payload.resize(pos);
  // True only when at least one block follows the length field.
  return payload.size() > start + 4;
}

bool PpmDecompress(const std::uint8_t* payload, std::int64_t size, int mode, std::int32_t originalSize,
                   std::vector<std::uint8_t>& out) {
  if (size < 4) return false;
  const auto announced = static_cast<std::int64_t>(LoadLE32(payload));
  if (announced != originalSize) return false;
  // Walk the block lengths first so that the plain size is bounded before allocating.
  std::int64_t blocks = 0;
  for (std::int64_t pos = 4; pos < size; ++blocks) {
    if (pos + 4 > size) return false;
    const auto length = static_cast<std::int64_t>(LoadLE32(payload + pos));
    if (length > size - pos - 4) return false;
    pos += 4 + length;
  }
  // The length is checked against the block count; for example, two cmPpmFast blocks allow at most
  // 2 × 524288 plain bytes.
  if (announced > blocks * BlockSizeForMode(mode)) return false;
  out.resize(static_cast<std::size_t>(announced));
  std::int64_t written = 0;
  for (std::int64_t pos = 4; pos < size;) {
    const auto length = static_cast<std::int64_t>(LoadLE32(payload + pos));
    // Each block may fill only the room still left, so decoding never writes past the announced
    // size.
    const std::int64_t n = PpmDecodeBlock(payload + pos + 4, length, out.data() + written, announced - written);
    // A block that yields nothing stops the walk as a failure.
    if (n <= 0) return false;
    written += n;
    pos += 4 + length;
  }
  return written == originalSize;
}

// Writes the payload to Out from Start on, where Out ends with it, so that a chunk is
// made in one buffer. Stored bytes with a password are encrypted on their way in.
bool WritePayload(const std::uint8_t* data, std::int32_t size, int mode, const std::string& password, int keyType,
                  std::vector<std::uint8_t>& out, std::size_t start) {
  if (mode == cmStore) {
    // Stored chunks skip every coder. With a password, the cipher writes straight from data into
    // out, so no plain copy is made.
    out.resize(start + static_cast<std::size_t>(size));
    if (password.empty()) {
      std::memcpy(out.data() + start, data, static_cast<std::size_t>(size));
    } else {
      MakePasswordCipher(password, keyType)->EncryptBuffer(data, out.data() + start, size);
    }
    return true;
  }
  if (mode == cmZlibFast) {
    FastDeflateChunk(data, size, out, start);
  } else if (IsZlib(mode)) {
    DeflateChunk(data, size, out, ZlibLevel(mode), start);
  } else if (IsZstdMode(mode)) {
    ZstdCompressChunk(data, size, out, ZstdLevel(mode), start);
  } else if (IsBZip2(mode)) {
    BZip2CompressBuffer(data, size, out, BZip2BlockSize(mode), start);
  } else if (!PpmCompress(data, size, mode, out, start)) {
    return false;
  }
  // A coder that wrote nothing after start is treated as a failure.
  if (out.size() <= start) return false;
  // Compressed bytes are encrypted in place after coding.
  if (!password.empty()) EncryptWithPassword(password, keyType, out.data() + start, std::int64_t(out.size() - start));
  return true;
}

bool Decode(const std::uint8_t* payload, std::int64_t size, const TChunkHeader& header, std::vector<std::uint8_t>& out) {
  if (header.OriginalSize <= 0) return false;
  if (IsZlib(header.Mode)) {
    InflateChunk(payload, size, header.OriginalSize, out);
  } else if (IsZstdMode(header.Mode)) {
    ZstdDecompressChunk(payload, size, header.OriginalSize, out);
  } else if (IsBZip2(header.Mode)) {
    BZip2DecompressBuffer(payload, size, header.OriginalSize, out);
  } else {
    return PpmDecompress(payload, size, header.Mode, header.OriginalSize, out);
  }
  // A result whose length differs from the header's plain size is rejected.
  return static_cast<std::int64_t>(out.size()) == header.OriginalSize;
}

}  // namespace

// The layout is signature at 0, packed size at 4, plain size at 8, CRC at 12, the four flag bytes
// at 16 to 19, and extra size at 20, all little-endian.
void TChunkHeader::Store(std::uint8_t* Out) const {
  std::memcpy(Out, Signature, 4);
  StoreLE32(Out + 4, static_cast<std::uint32_t>(PackedSize));
  StoreLE32(Out + 8, static_cast<std::uint32_t>(OriginalSize));
  StoreLE32(Out + 12, Crc);
  Out[16] = Mode;
  Out[17] = HasCrc;
  Out[18] = Encrypted;
  Out[19] = Keyed;
  StoreLE32(Out + 20, static_cast<std::uint32_t>(ExtraSize));
}

TChunkHeader TChunkHeader::Load(const std::uint8_t* In) {
  TChunkHeader h{};
  std::memcpy(h.Signature, In, 4);
  h.PackedSize = static_cast<std::int32_t>(LoadLE32(In + 4));
  h.OriginalSize = static_cast<std::int32_t>(LoadLE32(In + 8));
  h.Crc = LoadLE32(In + 12);
  h.Mode = In[16];
  h.HasCrc = In[17];
  h.Encrypted = In[18];
  h.Keyed = In[19];
  h.ExtraSize = static_cast<std::int32_t>(LoadLE32(In + 20));
  return h;
}

bool TChunkHeader::HasSignature() const { return std::memcmp(Signature, "AACS", 4) == 0; }

// Every mode not listed, including store and the normal zlib, PPM and bzip2 modes, gets 1048576.
std::int32_t BlockSizeForMode(int Mode) {
  switch (Mode) {
    case cmZlibFast:
    case cmPpmFast:
    case cmBZip2Fast:
      return 524288;
    case cmPpmMax:
    case cmZlibMax:
    case cmBZip2Max:
      return 1572864;
    // zstd frames of independent chunks come within half a percent of one frame over the
    // whole input at these sizes; below them the size grows (bench/README.md)
    case cmZstdFast:
      return 2097152;
    case cmZstdNormal:
      return 4194304;
    case cmZstdHigh:
      return 8388608;
    default:
      return 1048576;
  }
}

namespace {

TChunkHeader NewHeader(std::int32_t Size, int Mode, bool Encrypted) {
  const std::uint8_t flag = Encrypted ? 1 : 0;
  // Encrypted and Keyed both follow the password flag. PackedSize and Crc start at 0 for the
  // caller to fill in.
  return TChunkHeader{{'A', 'A', 'C', 'S'}, 0, Size, 0, static_cast<std::uint8_t>(Mode), 0, flag, flag, 0};
}

}  // namespace

void StoreStoredChunkHeader(std::int32_t Size, bool Encrypted, std::uint8_t* Out) {
  TChunkHeader header = NewHeader(Size, cmStore, Encrypted);
  // A stored chunk's packed size equals its plain size, so the header can be written before the
  // bytes.
  header.PackedSize = Size;
  header.Store(Out);
}

bool CompressBuffer(const void* Data, std::int32_t Size, std::vector<std::uint8_t>& Out, const std::string& Password,
                    int KeyType, int Mode, bool SkipCrc) {
  // Empty, null or unknown-mode input clears Out rather than leaving an old chunk in it.
  if (Size <= 0 || Data == nullptr || !IsKnownMode(Mode)) {
    Out.clear();
    return false;
  }
  try {
    const auto* data = static_cast<const std::uint8_t*>(Data);
    TChunkHeader header = NewHeader(Size, Mode, !Password.empty());
    if (!SkipCrc) {
      header.HasCrc = 1;
      header.Crc = Crc32(0, data, Size);
    }
    // GrowTo keeps Out's existing bytes and capacity, and the header area is filled last.
    GrowTo(Out, kChunkHeaderSize);
    if (!WritePayload(data, Size, Mode, Password, KeyType, Out, kChunkHeaderSize)) {
      Out.clear();
      return false;
    }
    header.PackedSize = static_cast<std::int32_t>(Out.size() - kChunkHeaderSize);
    header.Store(Out.data());
    return true;
  } catch (...) {
    Out.clear();
    return false;
  }
}

namespace {

bool DecompressInto(const std::uint8_t* chunk, std::int64_t size, std::vector<std::uint8_t>& out,
                    const std::string& password, int keyType) {
  if (chunk == nullptr || size < kChunkHeaderSize) return false;
  const TChunkHeader header = TChunkHeader::Load(chunk);
  if (!header.HasSignature() || !IsKnownMode(header.Mode)) return false;
  // The plain size is bounded before any buffer is sized from it. ExtraSize counts bytes between
  // the header and the payload, which are skipped.
  if (header.PackedSize <= 0 || header.ExtraSize < 0 || header.OriginalSize > kMostChunkPlainBytes) return false;
  const std::int64_t payloadStart = kChunkHeaderSize + std::int64_t{header.ExtraSize};
  // The sum is computed in 64 bits, so large header fields cannot wrap past the size check.
  if (size < payloadStart + header.PackedSize) return false;
  const std::uint8_t* payload = chunk + payloadStart;
  const bool decrypt = header.Encrypted == 1;
  // An encrypted chunk without a password fails here instead of decoding wrong bytes.
  if (decrypt && password.empty()) return false;
  // The decrypted payload of a compressed chunk, kept by the thread for its next chunk:
  // a fresh buffer each time had the system hand out and clear new pages per chunk.
  thread_local std::vector<std::uint8_t> decrypted;
  // encrypted bytes are decrypted on their way out of the chunk, not copied first
  const auto decryptInto = [&](std::vector<std::uint8_t>& plain) {
    plain.resize(static_cast<std::size_t>(header.PackedSize));
    MakePasswordCipher(password, keyType)->DecryptBuffer(payload, plain.data(), header.PackedSize);
  };
  if (header.Mode == cmStore) {
    // A stored chunk whose two sizes differ is rejected before any copy.
    if (header.PackedSize != header.OriginalSize) return false;
    if (decrypt) {
      decryptInto(out);
    } else {
      out.assign(payload, payload + header.PackedSize);
    }
  } else {
    if (decrypt) {
      decryptInto(decrypted);
      // After this, payload points into the thread's buffer, which stays valid until this thread's
      // next call.
      payload = decrypted.data();
    }
    if (!Decode(payload, header.PackedSize, header, out)) return false;
  }
  // The CRC is checked only when HasCrc is exactly 1.
  return header.HasCrc != 1 || Crc32(0, out.data(), static_cast<std::int64_t>(out.size())) == header.Crc;
}

}  // namespace

bool DecompressBuffer(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out,
                      const std::string& Password, int KeyType) {
  bool ok = false;
  try {
    ok = DecompressInto(static_cast<const std::uint8_t*>(Data), Size, Out, Password, KeyType);
  } catch (...) {
    ok = false;
  }
  // Out is cleared on every failure, including one raised by an exception.
  if (!ok) Out.clear();
  return ok;
}

}  // namespace codec
