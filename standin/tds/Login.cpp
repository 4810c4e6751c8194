/*
 * Parses the pre-login and login7 messages a client opens with, and builds the pre-login answer.
 * ParsePreLogin walks the option table for the encryption byte; ChooseEncryption turns that byte,
 * whether a certificate exists and the force setting into an answer and how long TLS lasts;
 * BuildPreLoginReply writes the answer. ParseLogin7 reads the fixed part's fields in wire order
 * and throws ProtocolError when an offset or length runs past the payload.
 */
#include "standin/tds/Login.h"

#include "standin/tds/Protocol.h"
#include "standin/tds/Wire.h"

namespace standin::tds {

PreLoginRequest ParsePreLogin(std::string_view payload) {
  PreLoginRequest request;
  WireReader options(payload);
  for (;;) {
    uint8_t token = options.U8();
    if (token == kPreLoginTerminator) break;
    uint16_t offset = options.U16BigEndian();
    uint16_t length = options.U16BigEndian();
    // offset is tested first, so payload.size() - offset cannot wrap below zero.
    if (offset > payload.size() || length > payload.size() - offset) {
      throw ProtocolError("pre-login option beyond the message");
    }
    if (token == kPreLoginEncryption && length >= 1) {
      request.encryption = static_cast<uint8_t>(payload[offset]);
      request.has_encryption = true;
    }
  }
  return request;
}

EncryptionChoice ChooseEncryption(const PreLoginRequest& request, bool have_certificate, bool force) {
  if (!have_certificate) return {kEncryptNotSupported, EncryptionScope::kNone};
  // The high bit asks for a client certificate, which this server does not take.
  uint8_t asked = request.has_encryption ? static_cast<uint8_t>(request.encryption & 0x7F) : static_cast<uint8_t>(kEncryptNotSupported);
  // With a certificate: a client asking off gets off with TLS for the login only, or required with
  // a whole-session TLS under force; a client that sent no encryption option falls to default,
  // refused under force.
  switch (asked) {
    case kEncryptOff:
      return force ? EncryptionChoice{kEncryptRequired, EncryptionScope::kSession}
                   : EncryptionChoice{kEncryptOff, EncryptionScope::kLoginOnly};
    case kEncryptOn:
    case kEncryptRequired:
      return {kEncryptOn, EncryptionScope::kSession};
    default:
      return force ? EncryptionChoice{kEncryptRequired, EncryptionScope::kRefuse}
                   : EncryptionChoice{kEncryptNotSupported, EncryptionScope::kNone};
  }
}

std::string BuildPreLoginReply(uint32_t server_version, uint8_t encryption) {
  struct Option {
    uint8_t token;
    std::string data;
  };
  std::string version;
  for (int i = 3; i >= 0; --i) version.push_back(static_cast<char>(server_version >> (8 * i)));
  version.append(2, '\0');  // sub-build
  const Option options[] = {
      {kPreLoginVersion, version},
      {kPreLoginEncryption, std::string(1, static_cast<char>(encryption))},
      {kPreLoginInstance, std::string(1, '\0')},
      {kPreLoginThreadId, std::string()},
      {kPreLoginMars, std::string(1, '\0')},
  };
  WireWriter out;
  // Data follows the table of five 5-byte entries (token, offset, length) and the terminator, so
  // it starts at 26: version's 6 bytes at 26, encryption at 32, instance at 33, the empty thread
  // id and MARS both at 34.
  size_t offset = std::size(options) * 5 + 1;
  for (const Option& o : options) {
    out.U8(o.token);
    out.U16BigEndian(static_cast<uint16_t>(offset));
    out.U16BigEndian(static_cast<uint16_t>(o.data.size()));
    offset += o.data.size();
  }
  out.U8(kPreLoginTerminator);
  for (const Option& o : options) out.Bytes(o.data);
  return std::move(out.buffer());
}

std::string DecodeLoginPassword(std::string_view obfuscated) {
  std::string plain(obfuscated);
  for (char& c : plain) {
    // The XOR is undone first and the nibble swap after, reversing the order in which they were
    // applied; the bytes are then UTF-16 and are converted to UTF-8.
    auto b = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ 0xA5);
    c = static_cast<char>(static_cast<uint8_t>(b << 4 | b >> 4));
  }
  return Utf16ToUtf8(plain);
}

namespace {

// One (offset, length-in-characters) pair of the login7 fixed part.
std::string_view Field(std::string_view payload, WireReader& fixed, size_t unit) {
  uint16_t offset = fixed.U16();
  uint16_t length = fixed.U16();
  // Lengths count characters: unit 2 gives bytes for the UTF-16 fields, unit 1 for the extension
  // block.
  size_t bytes = static_cast<size_t>(length) * unit;
  if (offset > payload.size() || bytes > payload.size() - offset) {
    throw ProtocolError("login field beyond the message");
  }
  return payload.substr(offset, bytes);
}

}  // namespace

Login7 ParseLogin7(std::string_view payload) {
  constexpr size_t kFixedPart = 94;
  if (payload.size() < kFixedPart) throw ProtocolError("login message too short");
  WireReader fixed(payload);
  uint32_t total = fixed.U32();
  // The declared total must cover at least the fixed part and no more than the payload received.
  if (total > payload.size() || total < kFixedPart) throw ProtocolError("login length does not match");
  Login7 l;
  l.tds_version = fixed.U32();
  l.packet_size = fixed.U32();
  fixed.Skip(4);  // client program version
  l.login.client_process_id = fixed.U32();
  fixed.Skip(4);  // connection id
  fixed.Skip(1);  // option flags 1
  // Option flags 2: fODBC asks for the ANSI options an ODBC client expects.
  constexpr uint8_t kOdbcFlag = 0x02;
  l.login.odbc = (fixed.U8() & kOdbcFlag) != 0;
  fixed.Skip(2);  // type flags, option flags 3
  fixed.Skip(4 + 4);      // time zone, LCID
  l.login.host = Utf16ToUtf8(Field(payload, fixed, 2));
  l.login.user = Utf16ToUtf8(Field(payload, fixed, 2));
  l.login.password = DecodeLoginPassword(Field(payload, fixed, 2));
  l.login.application = Utf16ToUtf8(Field(payload, fixed, 2));
  l.server_name = Utf16ToUtf8(Field(payload, fixed, 2));
  // Still read so that the offset-length pairs after it stay in step.
  Field(payload, fixed, 1);  // extension block (feature extensions): not used
  l.library = Utf16ToUtf8(Field(payload, fixed, 2));
  l.language = Utf16ToUtf8(Field(payload, fixed, 2));
  l.login.language = l.language;
  l.login.database = Utf16ToUtf8(Field(payload, fixed, 2));
  return l;
}

}  // namespace standin::tds
