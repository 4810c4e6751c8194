/*
 * A blocking client over a loopback TCP socket that builds TDS packets by hand. SendMessage splits
 * a payload into packets with 8-byte headers and sends them through SendRaw. ReadMessage and
 * ReadUntil put packets back together by the length in their headers. DecodeTokens turns a payload
 * into RawTokens until it reaches the first token it does not know. Login sends a pre-login
 * without encryption followed by Login7 as sa. Every read fails on a poll time-out, so a test
 * never hangs.
 */
#include "standin/tds/tests/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "standin/tds/Protocol.h"
#include "standin/tds/Wire.h"

namespace standin::tds::testing {

// If connect fails, fd_ becomes -1, so connected() reports false and the destructor closes
// nothing.
RawClient::RawClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

// This loops over partial sends. MSG_NOSIGNAL turns a write to a closed peer into an error instead
// of SIGPIPE. Errors end the send silently, and tests find out through their next read.
void RawClient::SendRaw(const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// The do-while sends one packet even for an empty payload. For example, 10000 bytes at chunk 4088
// go out as 4088, 4088 and 1824 bytes. Only the last packet carries kEndOfMessage, and only the
// first gets first_status. The big-endian length includes the header. Four zero bytes complete the
// header.
void RawClient::SendMessage(uint8_t type, const std::string& payload, size_t chunk, uint8_t first_status) {
  std::string out;
  size_t at = 0;
  do {
    size_t n = std::min(chunk, payload.size() - at);
    size_t length = n + kHeaderSize;
    bool last = at + n == payload.size();
    out += static_cast<char>(type);
    out += static_cast<char>((last ? kEndOfMessage : 0) | (at == 0 ? first_status : 0));
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out.append(4, '\0');
    out.append(payload, at, n);
    at += n;
  } while (at < payload.size());
  SendRaw(out);
}

namespace {

// Each recv waits on its own poll with the full time-out, so the total wait can exceed timeout_ms.
// A closed peer, an error or a time-out all return false.
bool ReadExactly(int fd, char* into, size_t n, int timeout_ms) {
  for (size_t at = 0; at < n;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    ssize_t got = ::recv(fd, into + at, n - at, 0);
    if (got <= 0) return false;
    at += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool RawClient::ReadMessage(std::string* payload, int timeout_ms) {
  payload->clear();
  for (;;) {
    char header[kHeaderSize];
    if (!ReadExactly(fd_, header, kHeaderSize, timeout_ms)) return false;
    // A length below the header size could never hold a header, so the read fails instead of
    // sizing a negative body.
    size_t length = static_cast<uint8_t>(header[2]) << 8 | static_cast<uint8_t>(header[3]);
    if (length < kHeaderSize) return false;
    std::string body(length - kHeaderSize, '\0');
    if (!ReadExactly(fd_, body.data(), body.size(), timeout_ms)) return false;
    payload->append(body);
    if (header[1] & kEndOfMessage) return true;
  }
}

// The fixed block is 94 bytes, and variable data starts right after it. With user "sa", host
// "testhost" is 16 bytes at offset 94, the user is 4 bytes at offset 110 and the password starts
// at 114. Each field records its length in UTF-16 characters, so the unit is 2.
std::string RawClient::Login7(const std::string& user, const std::string& password, uint32_t tds_version) {
  std::string user16 = Utf8ToUtf16(user);
  std::string password16 = Utf8ToUtf16(password);
  // Each byte of the UTF-16 password has its nibbles swapped and is then XORed with 0xA5.
  for (char& c : password16) {
    auto b = static_cast<uint8_t>(c);
    c = static_cast<char>(static_cast<uint8_t>((b << 4 | b >> 4) ^ 0xA5));
  }
  std::string host16 = Utf8ToUtf16("testhost");
  WireWriter fixed;
  constexpr uint16_t kFixed = 94;
  std::string data = host16 + user16 + password16;
  fixed.U32(static_cast<uint32_t>(kFixed + data.size()));
  fixed.U32(tds_version);
  fixed.U32(4096);
  fixed.U32(0);
  fixed.U32(1234);
  fixed.U32(0);
  fixed.U32(0);  // flags
  fixed.U32(0);
  fixed.U32(0x0409);
  uint16_t at = kFixed;
  auto field = [&](const std::string& s, size_t unit) {
    // Empty fields get offset 0, and at does not advance for them.
    fixed.U16(s.empty() ? 0 : at);
    fixed.U16(static_cast<uint16_t>(s.size() / unit));
    at = static_cast<uint16_t>(at + s.size());
  };
  field(host16, 2);
  field(user16, 2);
  field(password16, 2);
  for (int i = 0; i < 6; ++i) field("", 2);  // app, server, extension, library, language, database
  fixed.Bytes(std::string(6, '\0'));           // client id
  for (int i = 0; i < 3; ++i) field("", 2);  // SSPI, attach file, change password
  fixed.U32(0);                                // long SSPI
  return fixed.buffer() + data;
}

std::string RawClient::BatchPayload(const std::string& utf8) {
  WireWriter w;
  // 22 is the 4-byte total plus an 18-byte header, and 18 is 4 length + 2 type + 8 descriptor + 4
  // count bytes.
  w.U32(22);  // ALL_HEADERS: one transaction descriptor header
  w.U32(18);
  w.U16(2);
  w.U64(0);
  w.U32(1);
  w.Utf16(utf8);
  return w.buffer();
}

bool RawClient::Login(const std::string& password) {
  std::string prelogin;
  // One option, encryption, then the terminator, then that option's single value byte.
  prelogin += static_cast<char>(kPreLoginEncryption);
  prelogin += std::string("\x00\x06\x00\x01", 4);
  prelogin += static_cast<char>(kPreLoginTerminator);
  prelogin += static_cast<char>(kEncryptNotSupported);  // a bare client speaks no TLS
  SendMessage(kPreLogin, prelogin);
  std::string reply;
  if (!ReadMessage(&reply)) return false;
  SendMessage(kLogin7, Login7("sa", password, 0x74000004));
  std::vector<RawToken> tokens;
  if (!ReadTokens(&tokens)) return false;
  for (const RawToken& t : tokens) {
    if (t.type == kLoginAck) return true;
  }
  return false;
}

void RawClient::SendBatch(const std::string& utf8, uint8_t first_status) {
  SendMessage(kSqlBatch, BatchPayload(utf8), 4088, first_status);
}

bool RawClient::ReadTokens(std::vector<RawToken>* tokens, int timeout_ms) {
  tokens->clear();
  std::string payload;
  if (!ReadMessage(&payload, timeout_ms)) return false;
  *tokens = DecodeTokens(payload);
  return true;
}

// Every packet is appended, and the whole message so far is decoded again. That lets a token be
// spotted before its message ends, for example a DONE that signals a cancel in the middle of a
// stream.
bool RawClient::ReadUntil(const std::function<bool(const RawToken&)>& seen, std::vector<RawToken>* tokens,
                          int timeout_ms) {
  std::string payload;
  for (;;) {
    char header[kHeaderSize];
    if (!ReadExactly(fd_, header, kHeaderSize, timeout_ms)) return false;
    size_t length = static_cast<uint8_t>(header[2]) << 8 | static_cast<uint8_t>(header[3]);
    if (length < kHeaderSize) return false;
    std::string body(length - kHeaderSize, '\0');
    if (!ReadExactly(fd_, body.data(), body.size(), timeout_ms)) return false;
    payload.append(body);
    *tokens = DecodeTokens(payload);
    for (const RawToken& t : *tokens)
      if (seen(t)) return true;
    if (header[1] & kEndOfMessage) payload.clear();  // the next message decodes from its start
  }
}

// A cut-off token throws ProtocolError inside the reader, and the catch returns the tokens
// completed before it.
std::vector<RawToken> RawClient::DecodeTokens(const std::string& payload) {
  std::vector<RawToken> tokens;
  WireReader in(payload);
  try {
    while (!in.at_end()) {
      RawToken t;
      t.type = in.U8();
      switch (t.type) {
        case kError:
        case kInfo: {
          // Bytes 4 and 5 of the body, after the number, are skipped before the message text.
          WireReader body(in.Bytes(in.U16()));
          t.number = static_cast<int>(body.U32());
          body.Skip(2);
          t.text = body.UsVarChar();
          break;
        }
        case kEnvChange: {
          WireReader body(in.Bytes(in.U16()));
          t.number = body.U8();
          // Only ENVCHANGE types below kEnvCollation have their new value read, as a byte-length
          // string. Any old value is left unread in the body.
          if (t.number < kEnvCollation) t.text = body.BVarChar();
          break;
        }
        case kLoginAck: in.Skip(in.U16()); break;
        case kReturnStatus: in.Skip(4); break;
        case kDone:
        case kDoneProc:
        case kDoneInProc:
          // Two bytes between the status and the 64-bit count are skipped.
          t.status = in.U16();
          in.Skip(2);
          t.count = in.U64();
          break;
        default:
          // An unknown token is kept with only its type, and decoding stops because the bytes
          // after it cannot be sized here.
          tokens.push_back(t);
          return tokens;  // rows follow: not decoded here
      }
      tokens.push_back(t);
    }
  } catch (const ProtocolError&) {  // a token the packets read so far cut off
  }
  return tokens;
}

// Incoming data is read and dropped until recv reports end of stream or an error (true) or poll
// times out (false).
bool RawClient::WaitClosed(int timeout_ms) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
}

}  // namespace standin::tds::testing
