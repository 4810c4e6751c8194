#pragma once
// Where a pipe lives. A pipe name with folders ("arkwell\Tag_INSTANCE", served for long by
// a service) is a socket file under RuntimeDir(), each "\" of the name a folder separator;
// those folders belong to the server's account (RuntimeFolder.h). A name of one part
// ("CL{GUID}", one call's reply pipe) is a socket of the kernel's abstract namespace named
// "arkwell:" + RuntimeDir() + "/" + name: an account that may not write in the runtime
// folder can open one, nothing of it outlives its process, and its name is new each call.
// An abstract name too long for a socket address is replaced by its short digest
// (FittingAbstractName), so a long runtime folder never refuses one; a socket file has no
// such way out and is refused, with a reason that names the path and the limit.
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace platform {

// The longest path a socket address holds (sun_path without its terminating zero, or
// without the leading zero that marks an abstract name).
inline constexpr size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

// `name` when it fits a socket address's abstract namespace, else "arkwell#" and a hex
// digest of it (the same digest on every machine), which always fits.
std::string FittingAbstractName(const std::string& name);

struct PipeAddress {
  std::string path;       // the socket file, or the abstract name (without its leading zero)
  bool abstract = false;
};

// Sets `address` for pipe `name`. False for a name that cannot name a pipe safely: empty,
// a socket file longer than a socket address holds, with a "/" or NUL, or with an empty, "." or ".."
// part, so that no name reaches outside the runtime folder. `error` (may be null) gets
// the reason of a refusal.
bool PipeSocketAddress(const std::string& name, PipeAddress* address, std::string* error = nullptr);

// The socket address of `address`; returns its length for bind and connect.
socklen_t FillSocketAddress(const PipeAddress& address, sockaddr_un* out);

}  // namespace platform
