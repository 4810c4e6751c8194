/*
 * Wraps socket I/O for both transports. Reads are a single recv() retried when a signal interrupts
 * it. Writes loop over partial send() results until every byte is out.
 */
#include "standin/tds/Transport.h"

#include <sys/socket.h>

#include <cerrno>

namespace standin::tds {

ssize_t ReceiveSome(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool SendAll(int fd, std::string_view bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE. Any
    // result of zero or below, other than EINTR, returns false.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

ssize_t SocketTransport::Read(char* buffer, size_t size) { return ReceiveSome(fd_, buffer, size); }

bool SocketTransport::Write(std::string_view bytes) { return SendAll(fd_, bytes); }

}  // namespace standin::tds
