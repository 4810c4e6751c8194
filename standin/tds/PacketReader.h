#pragma once
// Joins TDS packets into messages. Fed raw bytes as they arrive from a socket; holds at
// most one partial packet and one partial message. Single-threaded: owned by the
// connection's reader thread.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace standin::tds {

struct Message {
  uint8_t type = 0;
  uint8_t status = 0;  // status of the last packet (reset-connection flags live here)
  std::string payload;
  bool ignored = false;  // the client ended it with the ignore bit: it is answered, not run
};

class PacketReader {
 public:
  // `max_message` bounds the payload of one message; a larger one is a protocol error.
  explicit PacketReader(size_t max_message) : max_message_(max_message) {}

  // Takes bytes from the socket. Returns false, with error() set, when the stream breaks
  // the framing rules (a header length below 8, a message of mixed packet types, a
  // message beyond the limit); the connection must then be closed.
  bool Feed(std::string_view bytes);
  // The next complete message, in arrival order.
  std::optional<Message> Next();
  const std::string& error() const { return error_; }

 private:
  bool TakePacket(std::string_view packet);

  size_t max_message_;
  std::string pending_;      // bytes of a packet not yet complete
  std::optional<Message> partial_;
  std::deque<Message> ready_;
  std::string error_;
};

}  // namespace standin::tds
