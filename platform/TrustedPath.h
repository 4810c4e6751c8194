#pragma once
// Whether a program or library may be run or loaded by this process: only root and this
// process's own account may be able to change it. That holds when the file and every
// folder in which the kernel looks up a name on the way to it (links followed, each link
// and the folders of its target too) belong to root or to this account, and neither their
// group nor other accounts may write them. A folder that others may write passes only
// with the sticky bit (as /tmp): there only an entry's owner may rename or remove it, and
// the entry below is checked in its turn. Access lists are not read.
//
// For root this means: nothing another account may write. Used before root (or a service
// manager acting for root) runs a program, and before a program is registered as a service.
//
// Any thread. `error` (may be null) gets the reason: the entry at fault with its owner,
// group and mode.
#include <string>

namespace platform {

bool IsTrustedPath(const std::string& path, std::string* error);

}  // namespace platform
