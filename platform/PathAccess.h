#pragma once
// Whether another process could use a path: judged from the owners and modes of the path's
// folders and of the path itself, as the kernel judges a process with those credentials
// (root may do all; access lists are not read). For a service that acts on paths for
// callers of other accounts, so that it does for a caller only what the caller could do.
// Any thread.
#include <string>

#include "platform/PipeAccess.h"

namespace platform {

enum class PathUse {
  kList,       // read the entries of the folder Path
  kRead,       // read the file Path
  kCreateIn,   // make an entry in the folder Path
  kRemove,     // remove the entry Path (itself, not what a link names) from its folder
  kRemoveAny,  // remove or replace any entry of the folder Path, whoever owns it
};

// True when `who` may reach Path (an absolute path, links resolved as the kernel resolves
// them, but for the last part of a path to remove) through every folder on the way and
// use it as `use` says. A folder with the sticky bit (as /tmp) lets a caller remove only
// the entries it owns, unless it owns the folder. False for a path that does not exist or
// cannot be examined.
bool MayUsePath(const PipePeer& who, const std::string& path, PathUse use);

}  // namespace platform
