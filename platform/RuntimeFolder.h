#pragma once
// The runtime folder (RuntimeDir()) and the folders below it hold what root and the agent
// trust: the pipes of services and the launcher's pid files. So each of them must be a real
// folder (no link), belong to root or to this process's own account, and be writable by no
// one else; a folder another account could change is refused, never repaired or used.
// Missing folders are made with mode 0755.
//
// Any thread. `error` (may be null) gets a readable reason on failure.
#include <string>

namespace platform {

// True when `folder` passes the rule above.
bool IsTrustedFolder(const std::string& folder, std::string* error);

// Makes the runtime folder when missing and checks it, then does the same for each folder
// of `below` ("arkwell" or "arkwell/sub"; empty: none) inside it.
bool PrepareRuntimeFolders(const std::string& below, std::string* error);

}  // namespace platform
