#pragma once
// Where a pipe lives on disk: a pipe name ("arkwell\Tag_INSTANCE", "CL{GUID}") is a
// socket file under RuntimeDir(), each "\" of the name a folder separator.
#include <string>

namespace platform {

// Sets `path` to the socket file of pipe `name`. False for a name that cannot name a
// pipe safely: empty, longer than a socket address holds, with a "/" or NUL, or with an
// empty, "." or ".." part, so that no name reaches outside the runtime folder.
bool PipeSocketPath(const std::string& name, std::string* path);

}  // namespace platform
