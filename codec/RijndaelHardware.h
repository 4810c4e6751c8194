#pragma once
// Rijndael rounds with the processor's AES instructions. The round keys are the
// cipher's own (from either key expansion) as 16-byte blocks in byte order: the
// encryption keys first to last, and the equivalent inverse cipher's keys (middle ones
// through the inverse column mixing) for decryption. Safe on any thread.
#include <cstdint>

namespace codec {

// True when this processor has the instructions (checked once, at the first call).
bool HardwareAesAvailable();

// REQUIRES: HardwareAesAvailable(); Keys holds Rounds + 1 round keys.
void HardwareEncryptBlock(const std::uint8_t* Keys, int Rounds, std::uint8_t* Block);
void HardwareDecryptBlock(const std::uint8_t* Keys, int Rounds, std::uint8_t* Block);

// Count whole blocks of the two chained modes; Feedback (16 bytes) moves on. XorFeedback:
// the next feedback is cipher block xor feedback (else the cipher block). Source and
// Dest may be the same. Encryption is serial; decryption does several blocks at once,
// since each block's feedback follows from the cipher text alone.
void HardwareEncryptChain(const std::uint8_t* Keys, int Rounds, const std::uint8_t* Source, std::uint8_t* Dest,
                          std::int64_t Count, std::uint8_t* Feedback, bool XorFeedback);
void HardwareDecryptChain(const std::uint8_t* Keys, int Rounds, const std::uint8_t* Source, std::uint8_t* Dest,
                          std::int64_t Count, std::uint8_t* Feedback, bool XorFeedback);

// One of several independent encryption chains: Count whole blocks, Feedback moving on.
struct THardwareChain {
  const std::uint8_t* Source;
  std::uint8_t* Dest;
  std::int64_t Count;
  std::uint8_t* Feedback;
};

// Each chain coded as HardwareEncryptChain codes it, with the chains' blocks going
// through the rounds side by side: one chain leaves the instructions idle most of the
// time, waiting for the block before. Chains may differ in length.
void HardwareEncryptChains(const std::uint8_t* Keys, int Rounds, THardwareChain* Chains, int Count,
                           bool XorFeedback);

}  // namespace codec
