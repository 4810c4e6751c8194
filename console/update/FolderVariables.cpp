// The folder variables and their Linux folders.
#include "console/update/FolderVariables.h"

#include <algorithm>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace console::update {
namespace {

using platform::SpecialFolder;

// The platform's special folder, with below joined after a "/" when it is given.
std::string Folder(SpecialFolder folder, const std::string& below = "") {
  const std::string base = platform::SpecialFolderPath(folder);
  return below.empty() ? base : base + "/" + below;
}

using platform::LowerText;

// Trailing slashes are removed, but a lone "/" is kept, so the root folder stays a valid path.
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

// The list is built afresh on each call. std::filesystem::temp_directory_path throws
// filesystem_error when it cannot find a temp folder. Several names share one folder: Programs and
// StartMenu both give the user's applications folder, and Desktop, DesktopDirectory and
// Common_DesktopDirectory all give the desktop.
std::vector<FolderVariable> FolderVariables() {
  const std::string temp = std::filesystem::temp_directory_path().string();
  const std::string applications = Folder(SpecialFolder::UserData, "applications");
  return {
      {"Windows", "/usr"},
      {"System", "/usr/lib"},
      {"Temp", temp},
      {"Desktop", Folder(SpecialFolder::Desktop)},
      {"Programs", applications},
      {"Personal", Folder(SpecialFolder::Documents)},
      {"Favorites", Folder(SpecialFolder::UserData, "favorites")},
      {"Startup", Folder(SpecialFolder::UserConfig, "autostart")},
      {"Recent", Folder(SpecialFolder::UserData, "recent")},
      {"SendTo", Folder(SpecialFolder::UserData, "sendto")},
      {"StartMenu", applications},
      {"DesktopDirectory", Folder(SpecialFolder::Desktop)},
      {"NetHood", Folder(SpecialFolder::UserData, "nethood")},
      {"Fonts", Folder(SpecialFolder::UserData, "fonts")},
      {"Templates", Folder(SpecialFolder::UserData, "templates")},
      {"Common_StartMenu", "/usr/share/applications"},
      {"Common_Programs", "/usr/share/applications"},
      {"Common_Startup", "/etc/xdg/autostart"},
      {"Common_DesktopDirectory", Folder(SpecialFolder::Desktop)},
      {"AppData", Folder(SpecialFolder::UserConfig)},
      {"PrintHood", Folder(SpecialFolder::UserData, "printhood")},
      {"Common_Favorites", Folder(SpecialFolder::CommonData, "favorites")},
      {"Internet_Cache", Folder(SpecialFolder::UserData, "cache")},
      {"Cookies", Folder(SpecialFolder::UserData, "cookies")},
      {"History", Folder(SpecialFolder::UserData, "history")},
  };
}

std::string ExpandFolderVariables(const std::string& path) {
  // Returns at once when the path is shorter than 2, does not start with "%", or has no second
  // "%".
  if (path.size() < 2 || path[0] != '%' || path.find('%', 1) == std::string::npos) return path;
  // Tokens are searched in a lower-cased copy, while the kept text is taken from the original
  // path, so any case outside the tokens is preserved.
  const std::string lowerPath = LowerText(path);
  for (const auto& variable : FolderVariables()) {
    const std::string token = LowerText(std::string("%") + variable.name + "%");
    if (lowerPath.rfind(token, 0) != 0) continue;
    const std::string folder = WithoutTrailingSlash(variable.folder);
    std::string expanded;
    size_t from = 0;
    // Every occurrence of the matched token is replaced, not only the leading one. If Temp's
    // folder is /tmp, then "%Temp%/a/%temp%" becomes "/tmp/a/" + "/tmp", that is "/tmp/a//tmp".
    // Tokens of other variables are left as written.
    for (size_t at; (at = lowerPath.find(token, from)) != std::string::npos; from = at + token.size())
      expanded += path.substr(from, at - from) + folder;
    return expanded + path.substr(from);
  }
  // A leading name that is not in the list, such as "%Foo%/x", leaves the path unchanged.
  return path;
}

}  // namespace console::update
