#pragma once
// A bare TDS client for tests that need to send what no real client sends: broken
// packets, lying lengths, an attention at a chosen moment. Blocking, one thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace standin::tds::testing {

struct RawToken {
  uint8_t type = 0;
  int number = 0;        // ERROR/INFO
  std::string text;      // ERROR/INFO text, ENVCHANGE new value (text types)
  uint16_t status = 0;   // DONE*
  uint64_t count = 0;    // DONE*
};

class RawClient {
 public:
  explicit RawClient(int port);
  ~RawClient();
  bool connected() const { return fd_ >= 0; }

  void SendRaw(const std::string& bytes);
  // One message as a single packet (or several of `chunk` payload bytes); `first_status`
  // is added to the first packet's status (the reset-connection flags).
  void SendMessage(uint8_t type, const std::string& payload, size_t chunk = 4088, uint8_t first_status = 0);
  // Reads one whole response message; false when the server closed the connection.
  bool ReadMessage(std::string* payload, int timeout_ms = 5000);
  // Pre-login and login as sa; true when LOGINACK came back.
  bool Login(const std::string& password);
  void SendBatch(const std::string& utf8, uint8_t first_status = 0);
  // Reads one response and decodes the tokens without rows (stops at COLMETADATA).
  bool ReadTokens(std::vector<RawToken>* tokens, int timeout_ms = 5000);
  // Reads packets as they come, without waiting for a message's end, until a decoded
  // token satisfies `seen` (true) or the time-out passes (false), across messages.
  // `tokens` holds what was decoded of the message that held it; later packets are left
  // unread.
  bool ReadUntil(const std::function<bool(const RawToken&)>& seen, std::vector<RawToken>* tokens,
                 int timeout_ms = 5000);
  // True when the server has closed the connection (reads until EOF or the time-out).
  bool WaitClosed(int timeout_ms = 5000);

  static std::string Login7(const std::string& user, const std::string& password, uint32_t tds_version);
  static std::string BatchPayload(const std::string& utf8);
  // The tokens of `payload` up to the first row data (or a token cut off at its end).
  static std::vector<RawToken> DecodeTokens(const std::string& payload);

 private:
  int fd_ = -1;
};

}  // namespace standin::tds::testing
