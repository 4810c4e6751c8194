#pragma once
// The "AACS" chunk container: one buffer of plain bytes as one self-describing chunk
// (24-byte header, then a payload of one of thirteen compression modes, encrypted when a
// password is given) and back. Layout in FORMAT.md. Both operations keep no state and
// share nothing, so any number of threads may code chunks at once. They never raise:
// every failure is the result false. A thread that decodes encrypted chunks keeps one
// buffer of the largest payload it decrypted.
#include <cstdint>
#include <string>
#include <vector>

namespace codec {

enum TCompressionMode : std::uint8_t {
  cmStore = 0,
  cmZlibFast = 1,
  cmZlibNormal = 2,
  cmPpmNormal = 3,
  cmPpmMax = 4,
  cmZlibMax = 5,
  cmPpmFast = 6,
  cmBZip2Fast = 7,
  cmBZip2Normal = 8,
  cmBZip2Max = 9,
  cmZstdFast = 10,
  cmZstdNormal = 11,
  cmZstdHigh = 12,
};

inline constexpr int kHighestMode = cmZstdHigh;

// Whether this version codes and decodes chunks of Mode.
constexpr bool IsKnownMode(int Mode) { return Mode >= cmStore && Mode <= kHighestMode; }
constexpr bool IsZstdMode(int Mode) { return Mode >= cmZstdFast && Mode <= cmZstdHigh; }

inline constexpr int kChunkHeaderSize = 24;

struct TChunkHeader {
  char Signature[4];  // "AACS"
  std::int32_t PackedSize;
  std::int32_t OriginalSize;
  std::uint32_t Crc;
  std::uint8_t Mode;
  std::uint8_t HasCrc;
  std::uint8_t Encrypted;
  std::uint8_t Keyed;
  std::int32_t ExtraSize;

  void Store(std::uint8_t* Out) const;                // 24 bytes, little-endian
  static TChunkHeader Load(const std::uint8_t* In);   // REQUIRES: 24 readable bytes
  bool HasSignature() const;
};

// Plain bytes per chunk for a mode; 1048576 for unknown modes too.
std::int32_t BlockSizeForMode(int Mode);

// Data/Size: plain bytes (Size 0 gives false). Out receives header and payload.
// Empty Password: no encryption. KeyType 0: RIPEMD-128 key, other: RIPEMD-256 key.
bool CompressBuffer(const void* Data, std::int32_t Size, std::vector<std::uint8_t>& Out, const std::string& Password,
                    int KeyType, int Mode, bool SkipCrc);

// The 24-byte header of a stored chunk of Size plain bytes, without checksum: such a
// chunk is this header followed by the bytes as they are (Encrypted: as one fresh
// password cipher encrypts them), so a writer may send both from where they are. The
// same header CompressBuffer gives.
void StoreStoredChunkHeader(std::int32_t Size, bool Encrypted, std::uint8_t* Out);

// Data/Size: one whole chunk. Uses no byte beyond 24 + ExtraSize + PackedSize, and
// succeeds only when exactly OriginalSize bytes decode.
bool DecompressBuffer(const void* Data, std::int64_t Size, std::vector<std::uint8_t>& Out,
                      const std::string& Password, int KeyType);

}  // namespace codec
