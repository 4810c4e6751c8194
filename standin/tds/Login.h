#pragma once
// The two messages that open a connection: pre-login (version and encryption) and
// login7 (who the client is). Pure functions over message payloads; errors throw
// ProtocolError.
#include <cstdint>
#include <string>
#include <string_view>

#include "standin/sql/Engine.h"

namespace standin::tds {

struct PreLoginRequest {
  uint8_t encryption = 0;  // what the client asked for (Encryption)
  bool has_encryption = false;
};

PreLoginRequest ParsePreLogin(std::string_view payload);

// How much of a TDS 7.x connection TLS covers after pre-login.
enum class EncryptionScope {
  kNone,       // all in the clear
  kLoginOnly,  // the login7 message and its answer; then the clear stream again
  kSession,    // everything to the end
  kRefuse,     // the server requires encryption and the client cannot: answer, then close
};

struct EncryptionChoice {
  uint8_t answer;  // the pre-login ENCRYPTION value sent back
  EncryptionScope scope;
};

// The answer to the client's ENCRYPTION option: without a certificate nothing is
// encrypted; with one the login always is, and the whole session when the client asks
// (ENCRYPT_ON) or `force` is set. A client that cannot encrypt meets ENCRYPT_REQ when forced.
EncryptionChoice ChooseEncryption(const PreLoginRequest& request, bool have_certificate, bool force);

// The answer: our version, the ENCRYPTION value, no instance check, MARS off.
std::string BuildPreLoginReply(uint32_t server_version, uint8_t encryption);

struct Login7 {
  uint32_t tds_version = 0;   // as the client sent it (little-endian DWORD)
  uint32_t packet_size = 0;
  sql::LoginRequest login;
  std::string server_name;
  std::string library;
  std::string language;
};

Login7 ParseLogin7(std::string_view payload);

// The login password travels with each byte's nibbles swapped and XOR 0xA5.
std::string DecodeLoginPassword(std::string_view obfuscated);

}  // namespace standin::tds
