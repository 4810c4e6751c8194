#pragma once
// Folder variables in the local paths of the update information: a path that begins with
// "%" + name + "%" (without regard to case) for one of FolderVariables() has every such
// occurrence replaced by the variable's folder. The names are the system's own; their
// folders are the Linux counterparts (XDG folders of the user, /tmp, /usr). Any thread.
#include <string>
#include <vector>

namespace console::update {

struct FolderVariable {
  const char* name;
  std::string folder;  // without a trailing "/"
};

// The 25 variables in the order they are tried.
std::vector<FolderVariable> FolderVariables();

// `path` with its leading folder variable expanded; unchanged when it begins with none.
std::string ExpandFolderVariables(const std::string& path);

}  // namespace console::update
