/*
 * Encrypts secrets with a libsodium secret box under a key file per scope, and seals values to the
 * agent's public key with a libsodium sealed box; every result is turned into prefixed base64
 * text. Key files are read by LoadOrCreateKeyFile, or created once through a link that only one
 * racing process can win. Every public call runs inside Guarded, which initialises libsodium first
 * and turns FileError into DataProtectionError. Decoding checks the prefix, then the base64, then
 * the length, and only then decrypts.
 */
#include "platform/DataProtection.h"

#include <sodium.h>
#include <unistd.h>

#include <optional>

#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

namespace platform {
namespace {

// Each prefix tags the kind of value, so text of one kind is refused by the calls meant for
// another.
const std::string kProtectedPrefix = "AKP1:";
const std::string kSealedPrefix = "AKS1:";
const std::string kPublicKeyPrefix = "AKK1:";

void InitSodium() {
  // Only a negative result means failure; calling it again after success is allowed, which lets
  // every call run it.
  if (::sodium_init() < 0) throw DataProtectionError("libsodium cannot be initialised");
}

std::string ToBase64(const std::string& bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  ::sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
  // The encoded length counts the NUL that sodium writes at the end, which the string must not
  // keep.
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<std::string> FromBase64(const std::string& text) {
  // Decoded bytes never outnumber the text's characters, so text.size() is enough room; the string
  // is shrunk to the real length afterwards.
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  // end must reach the end of the text: any trailing character that is not base64 makes the whole
  // value invalid instead of being ignored.
  if (::sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The body after `prefix`, decoded; nullopt when the prefix is missing.
std::optional<std::string> Unwrap(const std::string& text, const std::string& prefix, const char* damaged) {
  // A missing prefix yields nullopt so the caller can report a value of the wrong kind, while a
  // present prefix with bad base64 throws the `damaged` text.
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  auto bytes = FromBase64(text.substr(prefix.size()));
  if (!bytes) throw DataProtectionError(damaged);
  return bytes;
}

// Reads the key file at `path`, creating it with `make()` when missing. Two processes racing
// to create it agree on one key: the new file is linked into place only when none exists.
std::string LoadOrCreateKeyFile(const std::string& path, size_t size, std::string (*make)()) {
  // nullopt here means the file does not exist; other open errors throw FileError, which Guarded
  // converts.
  auto existing = ReadWholeFile(path);
  if (!existing) {
    std::string error;
    if (!MakeDirs(FolderOf(path), 0755, &error)) throw DataProtectionError(error);
    // The process id in the temporary name keeps two processes that create at once from writing
    // the same temporary file.
    const std::string temp = path + ".new." + std::to_string(::getpid());
    {
      File file = File::CreateForWriting(temp, 0600);
      GiveToFolderOwner(file.Descriptor(), temp);  // the key of the service whose folder it is
      const std::string key = make();
      if (file.Write(key.data(), key.size()) != key.size()) throw FileError("cannot write " + temp);
      file.Sync();
      file.Close();
    }
    // Unlike rename, link fails when path already exists, so a process that loses the race drops
    // its own key, and both read back the winner's file. The temporary goes either way.
    const int linked = ::link(temp.c_str(), path.c_str());
    RemoveFile(temp);
    // The folder is flushed only by the process that made the name.
    if (linked == 0) SyncFolder(FolderOf(path));
    existing = ReadWholeFile(path);
    if (!existing) throw DataProtectionError(msg::kDamagedKeyFile + path);
  }
  // A key of the wrong length, including an empty file, is treated as damaged and never used.
  if (existing->size() != size) throw DataProtectionError(msg::kDamagedKeyFile + path);
  return *existing;
}

std::string NewSecretKey() {
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  ::crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
  return key;
}

std::string NewKeyPair() {  // secret key, then public key
  // The buffer holds the secret key first and the public key after it; crypto_box_keypair takes
  // the public key as its first argument, hence the offset there.
  std::string pair(crypto_box_SECRETKEYBYTES + crypto_box_PUBLICKEYBYTES, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(pair.data());
  ::crypto_box_keypair(bytes + crypto_box_SECRETKEYBYTES, bytes);
  return pair;
}

std::string SecretKey(ProtectionScope scope) {
  const std::string folder = scope == ProtectionScope::Machine ? MachineConfigDir() : UserConfigDir();
  // The two scopes differ only in the folder that holds protection.key.
  return LoadOrCreateKeyFile(folder + "/protection.key", crypto_secretbox_KEYBYTES, NewSecretKey);
}

std::string AgentKeyPair() {
  return LoadOrCreateKeyFile(MachineConfigDir() + "/agent-seal.key",
                             crypto_box_SECRETKEYBYTES + crypto_box_PUBLICKEYBYTES, NewKeyPair);
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

template <typename F>
auto Guarded(F&& body) {
  InitSodium();
  // Only FileError is translated; DataProtectionError and every other exception pass through as
  // thrown.
  try {
    return body();
  } catch (const FileError& e) {
    throw DataProtectionError(e.what());
  }
}

}  // namespace

std::string Protect(const std::string& plain, ProtectionScope scope) {
  return Guarded([&] {
    const std::string key = SecretKey(scope);
    // Layout: nonce, then MAC, then ciphertext as long as plain. With libsodium's 24-byte nonce
    // and 16-byte MAC, a 10-byte plain gives 24 + 16 + 10 = 50 bytes.
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    // A fresh random nonce per call makes two protections of the same text differ.
    unsigned char* nonce = Bytes(sealed);
    ::randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    ::crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, Bytes(plain), plain.size(), nonce, Bytes(key));
    return kProtectedPrefix + ToBase64(sealed);
  });
}

std::string Unprotect(const std::string& protectedText, ProtectionScope scope) {
  return Guarded([&] {
    auto sealed = Unwrap(protectedText, kProtectedPrefix, msg::kDamagedProtected);
    if (!sealed) throw DataProtectionError(msg::kNotProtected);
    // This length check keeps boxSize - MACBYTES below from wrapping around.
    if (sealed->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
      throw DataProtectionError(msg::kDamagedProtected);
    const std::string key = SecretKey(scope);
    const unsigned char* nonce = Bytes(*sealed);
    const size_t boxSize = sealed->size() - crypto_secretbox_NONCEBYTES;
    std::string plain(boxSize - crypto_secretbox_MACBYTES, '\0');
    // A wrong key or altered bytes fail authentication here and are reported as a foreign value.
    if (::crypto_secretbox_open_easy(Bytes(plain), nonce + crypto_secretbox_NONCEBYTES, boxSize, nonce, Bytes(key)) != 0)
      throw DataProtectionError(msg::kForeignProtected);
    return plain;
  });
}

std::string AgentPublicKeyText() {
  // Only the public half, which follows the secret key bytes, is ever turned into text.
  return Guarded([] { return kPublicKeyPrefix + ToBase64(AgentKeyPair().substr(crypto_box_SECRETKEYBYTES)); });
}

std::string SealForAgent(const std::string& publicKeyText, const std::string& plain) {
  return Guarded([&] {
    auto publicKey = Unwrap(publicKeyText, kPublicKeyPrefix, msg::kBadPublicKey);
    if (!publicKey || publicKey->size() != crypto_box_PUBLICKEYBYTES) throw DataProtectionError(msg::kBadPublicKey);
    // crypto_box_SEALBYTES covers the ephemeral public key and MAC added to the plain length.
    std::string sealed(crypto_box_SEALBYTES + plain.size(), '\0');
    ::crypto_box_seal(Bytes(sealed), Bytes(plain), plain.size(), Bytes(*publicKey));
    return kSealedPrefix + ToBase64(sealed);
  });
}

std::string OpenSealed(const std::string& sealedText) {
  return Guarded([&] {
    auto sealed = Unwrap(sealedText, kSealedPrefix, msg::kForeignSealed);
    if (!sealed) throw DataProtectionError(msg::kNotSealed);
    // The length check keeps the plain size below from wrapping around.
    if (sealed->size() < crypto_box_SEALBYTES) throw DataProtectionError(msg::kForeignSealed);
    // Loading the pair creates one when missing, and a value sealed to another key then fails
    // below as foreign.
    const std::string pair = AgentKeyPair();
    const unsigned char* secretKey = Bytes(pair);
    const unsigned char* publicKey = secretKey + crypto_box_SECRETKEYBYTES;
    std::string plain(sealed->size() - crypto_box_SEALBYTES, '\0');
    if (::crypto_box_seal_open(Bytes(plain), Bytes(*sealed), sealed->size(), publicKey, secretKey) != 0)
      throw DataProtectionError(msg::kForeignSealed);
    return plain;
  });
}

}  // namespace platform
