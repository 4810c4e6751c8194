#pragma once
// Where a pipe lives. A pipe name with folders ("arkwell\Tag_INSTANCE", served for long by
// a service) is a socket file under RuntimeDir(), each "\" of the name a folder separator;
// those folders belong to the server's account (RuntimeFolder.h). A name of one part
// ("CL{GUID}", one call's reply pipe) is a socket of the kernel's abstract namespace named
// "arkwell:" + RuntimeDir() + "/" + name: an account that may not write in the runtime
// folder can open one, nothing of it outlives its process, and its name is new each call.
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace platform {

struct PipeAddress {
  std::string path;       // the socket file, or the abstract name (without its leading zero)
  bool abstract = false;
};

// Sets `address` for pipe `name`. False for a name that cannot name a pipe safely: empty,
// longer than a socket address holds, with a "/" or NUL, or with an empty, "." or ".."
// part, so that no name reaches outside the runtime folder.
bool PipeSocketAddress(const std::string& name, PipeAddress* address);

// The socket address of `address`; returns its length for bind and connect.
socklen_t FillSocketAddress(const PipeAddress& address, sockaddr_un* out);

}  // namespace platform
