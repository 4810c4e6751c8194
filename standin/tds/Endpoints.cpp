/*
 * Reads both ends of a connected socket into a login request as numeric address text and
 * host-order ports. NoteEndpoints asks getpeername, then getsockname, and hands each result to
 * AddressOf, which handles only IPv4 and IPv6.
 */
#include "standin/tds/Endpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace standin::tds {
namespace {

bool AddressOf(const sockaddr_storage& address, std::string* text, int* port) {
  char buffer[INET6_ADDRSTRLEN] = {0};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    if (!inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer)) return false;
    *port = ntohs(in->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
    if (!inet_ntop(AF_INET6, &in->sin6_addr, buffer, sizeof buffer)) return false;
    *port = ntohs(in->sin6_port);
  } else {
    // Other families, and a failed inet_ntop above, leave text and port untouched.
    return false;
  }
  *text = buffer;
  return true;
}

}  // namespace

void NoteEndpoints(int fd, sql::LoginRequest* request) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    AddressOf(address, &request->client_address, &request->client_port);
  // length is in and out: getpeername may shrink it, so it is reset before the buffer is reused.
  length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    AddressOf(address, &request->local_address, &request->local_port);
}

}  // namespace standin::tds
