#pragma once
// The byte stream under the packet layer: the plain socket, or TLS over it.
//
// A connection reads on its reader thread and writes on any thread (Connection::SendMessage
// serialises its writers); a transport allows one Read and one Write at the same time.
// Read follows recv(): bytes read, 0 at the end of the stream, -1 with errno set (EAGAIN
// when the socket's receive time-out passed). Write sends every byte or returns false.
// The transport does not own the socket: the connection closes it.
#include <sys/types.h>

#include <string_view>

namespace standin::tds {

class Transport {
 public:
  virtual ~Transport() = default;
  virtual ssize_t Read(char* buffer, size_t size) = 0;
  virtual bool Write(std::string_view bytes) = 0;
  virtual bool encrypted() const = 0;
};

class SocketTransport : public Transport {
 public:
  explicit SocketTransport(int fd) : fd_(fd) {}
  ssize_t Read(char* buffer, size_t size) override;
  bool Write(std::string_view bytes) override;
  bool encrypted() const override { return false; }

 private:
  int fd_;
};

// recv() and send() of every byte, retried on EINTR; shared by both transports.
ssize_t ReceiveSome(int fd, char* buffer, size_t size);
bool SendAll(int fd, std::string_view bytes);

}  // namespace standin::tds
