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
// Decrypts Count consecutive blocks in place, several at once.
void HardwareDecryptBlocks(const std::uint8_t* Keys, int Rounds, std::uint8_t* Blocks, std::int64_t Count);

}  // namespace codec
