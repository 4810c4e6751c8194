#pragma once
// The password cipher of ".akb" files: Rijndael keyed with the RIPEMD-128 (KeyType 0)
// or RIPEMD-256 (any other KeyType) digest of the password, chaining mode cmXorChain
// from the key-derived initial vector. Make a fresh cipher for every single call so
// that each call starts from the initial vector; nothing is shared between threads.
#include <cstdint>
#include <memory>
#include <string>

#include "codec/Cipher.h"

namespace codec {

// REQUIRES: Password not empty.
std::unique_ptr<TCipher_Rijndael> MakePasswordCipher(const std::string& Password, int KeyType);

// One fresh cipher each, in place.
void EncryptWithPassword(const std::string& Password, int KeyType, std::uint8_t* Buffer, std::int64_t Size);
// Each of Count buffers as EncryptWithPassword would code it, in place, several times
// quicker than one by one on processors with AES instructions.
void EncryptEachWithPassword(const std::string& Password, int KeyType, std::uint8_t* const* Buffers,
                             const std::int64_t* Sizes, int Count);
void DecryptWithPassword(const std::string& Password, int KeyType, std::uint8_t* Buffer, std::int64_t Size);

}  // namespace codec
