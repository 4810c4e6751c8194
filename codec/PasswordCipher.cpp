/*
 * Builds the .akb password cipher and codes buffers in place with it; each function makes its own
 * cipher, so every call starts from the key-derived initial vector.
 */
#include "codec/PasswordCipher.h"

namespace codec {

std::unique_ptr<TCipher_Rijndael> MakePasswordCipher(const std::string& Password, int KeyType) {
  // KeyType 0 selects RIPEMD-128; any other value, such as 1, selects RIPEMD-256.
  const THashFactory hash = KeyType == 0 ? &MakeHash<THash_RipeMD128> : &MakeHash<THash_RipeMD256>;
  return std::make_unique<TCipher_Rijndael>(Password, hash);
}

void EncryptWithPassword(const std::string& Password, int KeyType, std::uint8_t* Buffer, std::int64_t Size) {
  MakePasswordCipher(Password, KeyType)->EncryptBuffer(Buffer, Buffer, Size);
}

void EncryptEachWithPassword(const std::string& Password, int KeyType, std::uint8_t* const* Buffers,
                             const std::int64_t* Sizes, int Count) {
  MakePasswordCipher(Password, KeyType)->EncryptEachFromStart(Buffers, Sizes, Count);
}

void DecryptWithPassword(const std::string& Password, int KeyType, std::uint8_t* Buffer, std::int64_t Size) {
  MakePasswordCipher(Password, KeyType)->DecryptBuffer(Buffer, Buffer, Size);
}

}  // namespace codec
