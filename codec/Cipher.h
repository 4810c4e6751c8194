#pragma once
// TCipher: block-cipher base of the cipher library with eight chaining modes, keyed
// from a password through a hash class. One object per thread; a cipher must be
// initialised (Init or InitKey) before coding, else ECipherException code 3.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/Hash.h"
#include "codec/Protection.h"

namespace codec {

enum TCipherMode : std::uint8_t {
  cmXorChain = 0,
  cmBlockChain = 1,
  cmByteFeedback = 2,
  cmByteOutput = 3,
  cmCodebook = 4,
  cmXorChainMac = 5,
  cmBlockChainMac = 6,
  cmByteFeedbackMac = 7,
};

struct TCipherSizes {
  int BlockSize;
  int MaxKeySize;
  int ScheduleSize;
};

// The fixed block from which every cipher derives its initial vector (see FORMAT.md).
extern const std::uint8_t kDerivationBlock[16];

class TCipher : public TProtection {
 public:
  // Empty Password leaves the cipher uninitialised; a null KeyHash takes the default.
  TCipher(THashFactory KeyHash, std::shared_ptr<TProtection> Chained);
  ~TCipher() override;

  void BeginCoding(TProtectionAction Action) override;
  void EndCoding(TProtectionAction Action) override;
  void ProcessPiece(std::uint8_t* Buffer, std::int64_t Size, TProtectionAction Action) override;

  virtual const char* ClassName() const = 0;
  virtual TCipherSizes GetSizes() const = 0;
  // Hex of the cipher text of the class's self-test block under its self-test key.
  virtual const char* SelfTestData() const = 0;
  virtual void EncryptBlock(std::uint8_t* Block) = 0;
  virtual void DecryptBlock(std::uint8_t* Block) = 0;
  // Keys the cipher; Vector null derives the initial vector from the key.
  virtual void Init(const std::uint8_t* Key, int KeyLength, const std::uint8_t* Vector) = 0;
  virtual void ResetFeedback();
  virtual void Wipe();

  void InitKey(const std::string& Password, const std::uint8_t* Vector);
  // Source and Dest may be the same buffer.
  void EncryptBuffer(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Size);
  void DecryptBuffer(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Size);
  // Each of Count buffers encrypted in place as EncryptBuffer would after ResetFeedback:
  // every one from the initial vector. The feedback ends as the last buffer's. Quicker
  // than one by one where a cipher codes independent chains side by side.
  void EncryptEachFromStart(std::uint8_t* const* Buffers, const std::int64_t* Sizes, int Count);
  void ChangeFlag(std::uint8_t Bit, bool Set);

  TCipherMode Mode() const { return FChainMode; }
  void SetMode(TCipherMode Mode) { FChainMode = Mode; }
  bool Initialized() const { return (FStateFlags & 2) != 0; }
  const std::uint8_t* InitVector() const { return FInitVector.data(); }
  const std::uint8_t* Feedback() const { return FChainBlock.data(); }
  THash* KeyHashObject() const { return FHash.get(); }

 protected:
  // Clears the initialised flag, wipes, and clips the key size to 0..MaxKeySize
  // (strict option: error code 2 instead).
  int StartInit(int KeySize);
  // Sets the initial vector (given, or the encrypted derivation block) and the feedback.
  void FinishInit(const std::uint8_t* Vector);
  // Count whole blocks in mode cmXorChain or cmBlockChain, block by block; the feedback
  // moves on. A cipher may code them faster, with the same result.
  virtual void EncryptChainedBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Count);
  virtual void DecryptChainedBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Count);
  // Blocks[i] whole blocks of Buffers[i] in place in mode cmXorChain or cmBlockChain, each
  // chain from its own feedback, Feedback + i * block size, which moves on.
  virtual void EncryptChains(std::uint8_t* const* Buffers, const std::int64_t* Blocks, std::uint8_t* Feedback,
                             int Count);
  // Call from the constructor of the concrete class (virtual sizes are known there).
  void Construct(const std::string& Password);

  std::vector<std::uint8_t> FInitVector, FChainBlock, FWorkBlock;
  std::vector<std::uint32_t> FKeySchedule;
  std::uint8_t FStateFlags = 0;

 private:
  void CheckInitialized() const;
  void EncodeBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Size, bool Decrypt);
  void CodeTail(const std::uint8_t* Source, std::uint8_t* Dest, int Size);
  void CodeBytes(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Size, bool Decrypt);

  TCipherMode FChainMode = cmXorChain;
  THashFactory FKeyHashClass;
  std::unique_ptr<THash> FHash;
};

// AES with 128-bit blocks; 16- and 24-byte keys expand as standard, 32-byte keys with
// this system's own expansion (FORMAT.md). The rounds run with the processor's AES
// instructions where it has them, else (or after SetHardware(false)) from tables; both
// give the same bytes.
class TCipher_Rijndael : public TCipher {
 public:
  explicit TCipher_Rijndael(const std::string& Password = {}, THashFactory KeyHash = nullptr,
                            std::shared_ptr<TProtection> Chained = nullptr);
  ~TCipher_Rijndael() override;
  const char* ClassName() const override { return "TCipher_Rijndael"; }
  TCipherSizes GetSizes() const override { return {16, 32, 480}; }
  const char* SelfTestData() const override;
  void EncryptBlock(std::uint8_t* Block) override;
  void DecryptBlock(std::uint8_t* Block) override;
  void Init(const std::uint8_t* Key, int KeyLength, const std::uint8_t* Vector) override;
  void Wipe() override;

  // On: the AES instructions where the processor has them; off: the tables.
  void SetHardware(bool On);
  bool UsesHardware() const { return FHardware; }
  int Rounds() const { return FRoundCount; }
  // Encryption round-key words (4 per round key), for tests of the expansion.
  const std::uint32_t* EncryptionKeys() const { return FKeySchedule.data(); }

 private:
  void EncryptChainedBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Count) override;
  void DecryptChainedBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Count) override;
  void EncryptChains(std::uint8_t* const* Buffers, const std::int64_t* Blocks, std::uint8_t* Feedback,
                     int Count) override;
  void TableEncryptBlock(std::uint8_t* Block) const;
  void TableDecryptBlock(std::uint8_t* Block) const;

  int FRoundCount = 0;
  bool FHardware = false;
  // The round keys as blocks for the AES instructions: encryption, then decryption.
  std::uint8_t FRoundKeyBlocks[2][15 * 16] = {};
};

// Process-wide options, set at start-up only.
THashFactory DefaultKeyHash();
void SetDefaultKeyHash(THashFactory KeyHash);  // null selects RIPEMD-256
void SetStrictKeySize(bool Strict);

template <class H>
std::unique_ptr<THash> MakeHash() {
  return std::make_unique<H>();
}

}  // namespace codec
