#pragma once
// Hash classes of the cipher library: THash (base), THash_MD4, THash_RipeMD128 and
// THash_RipeMD256, the published functions with MD4-family padding (the bit count is
// taken from a 32-bit byte count). One object per thread; Start before Update.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/Protection.h"

namespace codec {

class THash : public TProtection {
 public:
  ~THash() override = default;
  void BeginCoding(TProtectionAction Action) override;
  void EndCoding(TProtectionAction Action) override;
  void ProcessPiece(std::uint8_t* Buffer, std::int64_t Size, TProtectionAction Action) override;

  // Lower-case hex digest of "abc", for SelfTest.
  virtual const char* SelfTestData() const = 0;
  virtual void Start() = 0;
  virtual void Update(const void* Data, std::int64_t Size) = 0;
  virtual void Finish() = 0;
  // The digest after Finish; writable because keying overwrites it in place.
  virtual std::uint8_t* Digest() = 0;
  virtual int DigestSize() const = 0;

  bool SelfTest();
  std::vector<std::uint8_t> DigestBytes() { return {Digest(), Digest() + DigestSize()}; }
};

using THashFactory = std::unique_ptr<THash> (*)();

class THash_MD4 : public THash {
 public:
  THash_MD4() { THash_MD4::Start(); }
  ~THash_MD4() override;
  const char* SelfTestData() const override;
  void Start() override;
  void Update(const void* Data, std::int64_t Size) override;
  void Finish() override;
  std::uint8_t* Digest() override { return FDigest; }
  int DigestSize() const override { return 16; }

 protected:
  // One 64-byte block of FBuffer into FState.
  virtual void Compress();

  std::uint8_t FBuffer[64] = {};
  std::uint32_t FCount = 0;
  std::uint32_t FState[10] = {};
  std::uint8_t FDigest[32] = {};
};

class THash_RipeMD128 : public THash_MD4 {
 public:
  const char* SelfTestData() const override;

 protected:
  void Compress() override;
};

class THash_RipeMD256 : public THash_MD4 {
 public:
  THash_RipeMD256() { THash_RipeMD256::Start(); }
  const char* SelfTestData() const override;
  void Start() override;
  int DigestSize() const override { return 32; }

 protected:
  void Compress() override;
};

// Digest of Data with a fresh object of the hash class (for tests and keying).
template <class H>
std::vector<std::uint8_t> HashOf(const std::string& Data) {
  H h;
  h.Start();
  h.Update(Data.data(), static_cast<std::int64_t>(Data.size()));
  h.Finish();
  return h.DigestBytes();
}

}  // namespace codec
