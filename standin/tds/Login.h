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
// The answer: our version, ENCRYPT_NOT_SUP, no instance check, MARS off.
std::string BuildPreLoginReply(uint32_t server_version);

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
