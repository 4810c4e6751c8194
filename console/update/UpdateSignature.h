#pragma once
// The checks that keep a changed server or a changed connection from bringing in code: the
// update information's Ed25519 signature and each file's SHA-256 digest (libsodium).
// Any thread; a Sha256 object belongs to one thread at a time.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include <sodium.h>

namespace console::update {

// The 32-byte key from 64 hex digits; nullopt when `hex` is not one.
std::optional<std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>> ParsePublicKey(const std::string& hex);

// True when `signature` (the 64 raw bytes) signs exactly `text` with `publicKey`.
bool SignatureMatches(const std::string& text, const std::string& signature,
                      const std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>& publicKey);

// True when `text` is 64 hex digits in lower case, the form DownloadInfo keeps.
bool IsSha256Text(const std::string& text);

class Sha256 {
 public:
  Sha256();
  void Add(const void* data, std::size_t size);
  // The digest of everything added, in lower-case hex. Call once.
  std::string FinishHex();

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace console::update
