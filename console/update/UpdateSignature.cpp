#include "console/update/UpdateSignature.h"

#include <stdexcept>

namespace console::update {
namespace {

void InitSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

}  // namespace

std::optional<std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>> ParsePublicKey(const std::string& hex) {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
  size_t length = 0;
  const char* end = nullptr;
  if (hex.size() != 2 * key.size() ||
      sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
      length != key.size())
    return std::nullopt;
  return key;
}

bool SignatureMatches(const std::string& text, const std::string& signature,
                      const std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>& publicKey) {
  InitSodium();
  if (signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                     publicKey.data()) == 0;
}

bool IsSha256Text(const std::string& text) {
  return text.size() == 2 * crypto_hash_sha256_BYTES &&
         text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

Sha256::Sha256() {
  InitSodium();
  crypto_hash_sha256_init(&state_);
}

void Sha256::Add(const void* data, std::size_t size) {
  crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), size);
}

std::string Sha256::FinishHex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_, digest);
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace console::update
