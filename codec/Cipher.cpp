/*
 * Implements the TCipher base: password keying through a hash object, state wiping, and the eight
 * chaining modes built on a concrete class's EncryptBlock and DecryptBlock. Construct sizes the
 * four state buffers and wipes them, and InitKey hashes the password and keys the cipher through
 * the virtual Init. EncryptBuffer and DecryptBuffer send byte modes to CodeBytes and block modes
 * to EncodeBlocks, which hand whole chained blocks to overridable functions and partial tails to
 * CodeTail. FChainBlock carries feedback from call to call, so consecutive buffers continue one
 * stream until ResetFeedback, BeginCoding or EndCoding restarts it.
 */
#include "codec/Cipher.h"

#include <algorithm>
#include <cstring>

#include "codec/CipherUtil.h"
#include "codec/Errors.h"
#include "codec/Messages.h"

namespace codec {

// Repeated across the initial vector by Wipe and FinishInit, one byte per position modulo 16.
const std::uint8_t kDerivationBlock[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

namespace {

// Function-local static, so the setting exists before any other static initialiser reads it;
// before any SetDefaultKeyHash call the default is RIPEMD-128.
THashFactory& DefaultKeyHashSetting() {
  static THashFactory factory = &MakeHash<THash_RipeMD128>;
  return factory;
}

// Off by default: StartInit clips an oversized key instead of throwing.
bool& StrictKeySizeSetting() {
  static bool strict = false;
  return strict;
}

void Overwrite(std::uint8_t* p, std::size_t n, std::uint8_t pattern) { std::memset(p, pattern, n); }

}  // namespace

THashFactory DefaultKeyHash() { return DefaultKeyHashSetting(); }
void SetDefaultKeyHash(THashFactory KeyHash) {
  // A null argument selects RIPEMD-256, not the RIPEMD-128 start-up default.
  DefaultKeyHashSetting() = KeyHash ? KeyHash : &MakeHash<THash_RipeMD256>;
}
void SetStrictKeySize(bool Strict) { StrictKeySizeSetting() = Strict; }

TCipher::TCipher(THashFactory KeyHash, std::shared_ptr<TProtection> Chained)
    : FKeyHashClass(KeyHash ? KeyHash : DefaultKeyHash()) {
  if (Chained) SetChain(std::move(Chained));
}

TCipher::~TCipher() {
  // Leave no key material behind in freed memory.
  std::memset(FKeySchedule.data(), 0, FKeySchedule.size() * sizeof(std::uint32_t));
  std::memset(FWorkBlock.data(), 0, FWorkBlock.size());
  std::memset(FChainBlock.data(), 0, FChainBlock.size());
  std::memset(FInitVector.data(), 0, FInitVector.size());
}

// Uses the virtual GetSizes, so it only works once the concrete class exists. ScheduleSize counts
// bytes and the schedule holds 32-bit words: Rijndael's 480 gives 120 words.
void TCipher::Construct(const std::string& Password) {
  const TCipherSizes sizes = GetSizes();
  FInitVector.assign(sizes.BlockSize, 0);
  FChainBlock.assign(sizes.BlockSize, 0);
  FWorkBlock.assign(sizes.BlockSize, 0);
  FKeySchedule.assign(sizes.ScheduleSize / 4, 0);
  // Wipe leaves the initial vector and feedback holding the derivation block; an empty password
  // stops here and leaves the cipher uninitialised.
  Wipe();
  if (!Password.empty()) InitKey(Password, nullptr);
}

void TCipher::Wipe() {
  // Clears bit 0 (keyed from a password) and bit 1 (initialised), so Initialized is false until
  // FinishInit.
  FStateFlags &= static_cast<std::uint8_t>(~3u);
  auto* schedule = reinterpret_cast<std::uint8_t*>(FKeySchedule.data());
  const std::size_t scheduleBytes = FKeySchedule.size() * sizeof(std::uint32_t);
  // Two fill passes, 0x55 then 0xAA, go over all four buffers before their final values are
  // written.
  for (std::uint8_t pattern : {std::uint8_t{0x55}, std::uint8_t{0xAA}}) {
    Overwrite(FInitVector.data(), FInitVector.size(), pattern);
    Overwrite(FChainBlock.data(), FChainBlock.size(), pattern);
    Overwrite(FWorkBlock.data(), FWorkBlock.size(), pattern);
    Overwrite(schedule, scheduleBytes, pattern);
  }
  // With a 16-byte block, the initial vector and the feedback become exactly the derivation block.
  for (std::size_t i = 0; i < FInitVector.size(); ++i) {
    FInitVector[i] = kDerivationBlock[i % sizeof kDerivationBlock];
    FChainBlock[i] = FInitVector[i];
  }
  Overwrite(FWorkBlock.data(), FWorkBlock.size(), 0);
  Overwrite(schedule, scheduleBytes, 0);
}

// Negative sizes become 0. Oversized keys are clipped, for example 40 to Rijndael's 32, or throw
// code 2 when strict. The caller keys with the returned size.
int TCipher::StartInit(int KeySize) {
  FStateFlags &= static_cast<std::uint8_t>(~2u);
  Wipe();
  const TCipherSizes sizes = GetSizes();
  if (KeySize < 0) KeySize = 0;
  if (KeySize > sizes.MaxKeySize) {
    if (StrictKeySizeSetting()) {
      char tail[256];
      // The message reports the allowed range as 0 to MaxKeySize.
      std::snprintf(tail, sizeof tail, msg::kKeySizeFmt, ClassName(), 0, sizes.MaxKeySize);
      throw ECipherException(2, std::string(msg::kKeyLengthInvalid) + "\r\n" + tail);
    }
    KeySize = sizes.MaxKeySize;
  }
  return KeySize;
}

// A given Vector must hold a full block. A null Vector encrypts the derivation block under the key
// schedule, so this must run after the schedule is set and the vector then depends on the key. The
// initialised bit is set last.
void TCipher::FinishInit(const std::uint8_t* Vector) {
  if (Vector != nullptr) {
    std::memcpy(FInitVector.data(), Vector, FInitVector.size());
  } else {
    for (std::size_t i = 0; i < FInitVector.size(); ++i) FInitVector[i] = kDerivationBlock[i % 16];
    EncryptBlock(FInitVector.data());
  }
  FChainBlock = FInitVector;
  FStateFlags |= 2;
}

// A fresh hash object comes from the factory on each call. The key is at most 32 digest bytes: 16
// for RIPEMD-128 and 32 for RIPEMD-256, and StartInit may clip it further.
void TCipher::InitKey(const std::string& Password, const std::uint8_t* Vector) {
  FHash = FKeyHashClass();
  FHash->Start();
  FHash->Update(Password.data(), static_cast<std::int64_t>(Password.size()));
  FHash->Finish();
  const int keyLength = std::min(FHash->DigestSize(), 32);
  Init(FHash->Digest(), keyLength, Vector);
  // The digest is the key: leave only its encryption in the hash object.
  EncryptBuffer(FHash->Digest(), FHash->Digest(), FHash->DigestSize());
  FChainBlock = FInitVector;
  FStateFlags |= 1;
}

// The old feedback is kept in the work block. When the feedback already equals the initial vector,
// nothing changes.
void TCipher::ResetFeedback() {
  if (FChainBlock != FInitVector) {
    FWorkBlock = FChainBlock;
    FChainBlock = FInitVector;
  }
}

// Bit counts from 0: bit 1 is the initialised flag that CheckInitialized tests.
void TCipher::ChangeFlag(std::uint8_t Bit, bool Set) {
  if (Set) {
    FStateFlags |= static_cast<std::uint8_t>(1u << Bit);
  } else {
    FStateFlags &= static_cast<std::uint8_t>(~(1u << Bit));
  }
}

void TCipher::CheckInitialized() const {
  if (!Initialized()) throw ECipherException(3, FormatMessage(msg::kNotInitializedFmt, std::string(ClassName())));
}

// Randomized fills the feedback from clock-seeded random bytes, Calculate leaves it as it is, and
// any other action restarts from the initial vector. This runs before the base call, so the first
// piece sees the new feedback.
void TCipher::BeginCoding(TProtectionAction Action) {
  CheckInitialized();
  if (Action == actRandomized) {
    RandomizeBuffer(ClockSeed(), FChainBlock.data(), static_cast<std::int64_t>(FChainBlock.size()));
  } else if (Action != actCalculate) {
    ResetFeedback();
  }
  TProtection::BeginCoding(Action);
}

// Runs after the base call with the same rule, so a later coding does not continue this stream.
void TCipher::EndCoding(TProtectionAction Action) {
  TProtection::EndCoding(Action);
  if (Action == actRandomized) {
    RandomizeBuffer(ClockSeed(), FChainBlock.data(), static_cast<std::int64_t>(FChainBlock.size()));
  } else if (Action != actCalculate) {
    ResetFeedback();
  }
}

// CodesFor decides whether this action is coded at all; Backward decrypts and every other action
// encrypts in place.
void TCipher::ProcessPiece(std::uint8_t* Buffer, std::int64_t Size, TProtectionAction Action) {
  if (!CodesFor(Action)) return;
  if (Action == actBackward) {
    DecryptBuffer(Buffer, Buffer, Size);
  } else {
    EncryptBuffer(Buffer, Buffer, Size);
  }
}

void TCipher::EncryptBuffer(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Size) {
  CheckInitialized();
  // An uninitialised cipher still throws here even for an empty buffer.
  if (Size <= 0) return;
  if (FChainMode == cmByteFeedback || FChainMode == cmByteOutput || FChainMode == cmByteFeedbackMac) {
    CodeBytes(Source, Dest, Size, false);
  } else {
    EncodeBlocks(Source, Dest, Size, false);
  }
}

void TCipher::DecryptBuffer(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Size) {
  CheckInitialized();
  if (Size <= 0) return;
  if (FChainMode == cmByteFeedback || FChainMode == cmByteOutput || FChainMode == cmByteFeedbackMac) {
    CodeBytes(Source, Dest, Size, true);
  } else {
    EncodeBlocks(Source, Dest, Size, true);
  }
}

// Modes other than the two chained ones code each buffer in turn after a reset. Chained modes get
// one feedback slot per buffer, seeded from the initial vector. Example with a 16-byte block and
// Sizes {40, 16}: blocks are {2, 1}, and buffer 0 has an 8-byte tail at offset 32.
void TCipher::EncryptEachFromStart(std::uint8_t* const* Buffers, const std::int64_t* Sizes, int Count) {
  CheckInitialized();
  if (FChainMode != cmXorChain && FChainMode != cmBlockChain) {
    for (int i = 0; i < Count; ++i) {
      ResetFeedback();
      EncryptBuffer(Buffers[i], Buffers[i], Sizes[i]);
    }
    return;
  }
  const auto b = static_cast<std::int64_t>(FChainBlock.size());
  std::vector<std::uint8_t> feedback(static_cast<std::size_t>(Count * b));
  std::vector<std::int64_t> blocks(static_cast<std::size_t>(Count));
  for (int i = 0; i < Count; ++i) {
    std::memcpy(feedback.data() + i * b, FInitVector.data(), static_cast<std::size_t>(b));
    blocks[i] = Sizes[i] > 0 ? Sizes[i] / b : 0;
  }
  EncryptChains(Buffers, blocks.data(), feedback.data(), Count);
  for (int i = 0; i < Count; ++i) {
    // Each buffer's moved feedback is loaded before its tail, so CodeTail continues that buffer's
    // chain; FChainBlock ends as the last buffer's.
    std::memcpy(FChainBlock.data(), feedback.data() + i * b, static_cast<std::size_t>(b));
    const std::int64_t whole = blocks[i] * b;
    if (Sizes[i] > whole) CodeTail(Buffers[i] + whole, Buffers[i] + whole, static_cast<int>(Sizes[i] - whole));
  }
}

// The base version codes the chains one after another by swapping each slot into FChainBlock;
// FChainBlock ends holding the last chain's feedback.
void TCipher::EncryptChains(std::uint8_t* const* Buffers, const std::int64_t* Blocks, std::uint8_t* Feedback,
                            int Count) {
  const auto b = FChainBlock.size();
  for (int i = 0; i < Count; ++i) {
    std::memcpy(FChainBlock.data(), Feedback + i * b, b);
    EncryptChainedBlocks(Buffers[i], Buffers[i], Blocks[i]);
    std::memcpy(Feedback + i * b, FChainBlock.data(), b);
  }
}

// cmXorChain: C = E(P xor F), then F = F xor C. cmBlockChain: F = C. C is built in the work block
// first, so Source and Dest may be the same buffer.
void TCipher::EncryptChainedBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Count) {
  const auto b = static_cast<std::int64_t>(FChainBlock.size());
  std::uint8_t* f = FChainBlock.data();
  std::uint8_t* w = FWorkBlock.data();
  for (std::int64_t pos = 0; pos < Count * b; pos += b) {
    XorInto(Source + pos, f, b, w);
    EncryptBlock(w);
    if (Mode() == cmXorChain) {
      XorInto(w, f, b, f);
    } else {
      std::memcpy(f, w, b);
    }
    std::memcpy(Dest + pos, w, b);
  }
}

// P = D(C) xor F, and F is updated from the cipher text.
void TCipher::DecryptChainedBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Count) {
  const auto b = static_cast<std::int64_t>(FChainBlock.size());
  std::uint8_t* f = FChainBlock.data();
  std::uint8_t* w = FWorkBlock.data();
  for (std::int64_t pos = 0; pos < Count * b; pos += b) {
    const std::uint8_t* in = Source + pos;
    std::memcpy(w, in, b);
    DecryptBlock(w);
    XorInto(w, f, b, w);
    if (Mode() == cmXorChain) {
      XorInto(in, f, b, f);
    } else {
      std::memcpy(f, in, b);
    }
    // Written after the feedback update, so in-place decryption reads the cipher text before
    // overwriting it.
    std::memcpy(Dest + pos, w, b);
  }
}

// Block modes 0, 1, 4, 5, 6: full blocks by the mode's rule, a tail through CodeTail.
void TCipher::EncodeBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Size, bool Decrypt) {
  const auto b = static_cast<std::int64_t>(FChainBlock.size());
  std::uint8_t* f = FChainBlock.data();
  std::uint8_t* w = FWorkBlock.data();
  // Mac modes leave the data unchanged and only advance the feedback as the matching chained mode
  // would, so the feedback ends depending on every byte.
  const bool mac = FChainMode == cmXorChainMac || FChainMode == cmBlockChainMac;
  std::int64_t pos = 0;
  // The chained helpers take all whole blocks and pos moves past them, so the loop below runs only
  // for codebook and mac modes.
  if (FChainMode == cmXorChain || FChainMode == cmBlockChain) {
    const std::int64_t blocks = Size / b;
    if (Decrypt) {
      DecryptChainedBlocks(Source, Dest, blocks);
    } else {
      EncryptChainedBlocks(Source, Dest, blocks);
    }
    pos = blocks * b;
  }
  for (; pos + b <= Size; pos += b) {
    const std::uint8_t* in = Source + pos;
    std::uint8_t* out = Dest + pos;
    if (mac) {
      // data unchanged; only the feedback moves (decryption computes the same)
      XorInto(in, f, b, w);
      EncryptBlock(w);
      if (FChainMode == cmXorChainMac) {
        XorInto(w, f, b, f);
      } else {
        std::memcpy(f, w, b);
      }
      if (out != in) std::memcpy(out, in, b);
    } else {  // cmCodebook
      std::memcpy(out, in, b);
      if (Decrypt) {
        DecryptBlock(out);
      } else {
        EncryptBlock(out);
      }
    }
  }
  // Example: Size 40 with a 16-byte block leaves pos 32 and an 8-byte tail.
  if (pos < Size) CodeTail(Source + pos, Dest + pos, static_cast<int>(Size - pos));
}

// The last partial block is coded as a stream in both directions: B = E(F), out = in
// xor B, F = B xor F. ECB tails use the same rule so that they round-trip.
void TCipher::CodeTail(const std::uint8_t* Source, std::uint8_t* Dest, int Size) {
  const auto b = static_cast<std::int64_t>(FChainBlock.size());
  std::uint8_t* f = FChainBlock.data();
  std::uint8_t* w = FWorkBlock.data();
  std::memcpy(w, f, b);
  EncryptBlock(w);
  const bool mac = FChainMode == cmXorChainMac || FChainMode == cmBlockChainMac;
  if (mac) {
    // Mac modes still run the feedback update below, so the tail enters the final feedback state.
    if (Dest != Source) std::memcpy(Dest, Source, Size);
  } else {
    XorInto(Source, w, Size, Dest);
  }
  XorInto(w, f, b, f);
}

// Byte modes 2, 3, 7: one block encryption of the feedback per byte.
void TCipher::CodeBytes(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Size, bool Decrypt) {
  const auto b = FChainBlock.size();
  std::uint8_t* f = FChainBlock.data();
  std::uint8_t* w = FWorkBlock.data();
  for (std::int64_t i = 0; i < Size; ++i) {
    std::memcpy(w, f, b);
    EncryptBlock(w);
    const std::uint8_t in = Source[i];
    const std::uint8_t coded = in ^ w[0];
    std::uint8_t appended = 0;
    // ByteFeedback appends the cipher byte, which is the input when decrypting. ByteOutput appends
    // the keystream byte, so its feedback never depends on the data. The mac mode appends the
    // coded byte but outputs the input.
    switch (FChainMode) {
      case cmByteFeedback: appended = Decrypt ? in : coded; break;
      case cmByteOutput: appended = w[0]; break;
      default: appended = coded; break;  // cmByteFeedbackMac
    }
    // Shifts the feedback one byte left and appends at the end: with 16 bytes, f[1..15] move to
    // f[0..14].
    std::memmove(f, f + 1, b - 1);
    f[b - 1] = appended;
    Dest[i] = FChainMode == cmByteFeedbackMac ? in : coded;
  }
}

}  // namespace codec
