#pragma once
// Where the system keeps things on Linux. Every folder can be moved by an environment
// variable so that tests run in private folders.
#include <string>

namespace platform {

// Folder of the pipe sockets: $ARKWELL_RUNTIME_DIR, else /run/arkwell. Not created here.
std::string RuntimeDir();

// Folder of the machine-wide settings and keys: $ARKWELL_CONFIG_DIR, else /etc/arkwell.
std::string MachineConfigDir();

// Folder of one user's settings: $ARKWELL_USER_CONFIG_DIR, else
// $XDG_CONFIG_HOME/arkwell, else $HOME/.config/arkwell.
std::string UserConfigDir();

// Folder of the agent's data (history and template databases by default):
// $ARKWELL_DATA_DIR, else /var/lib/arkwell.
std::string MachineDataDir();

// Folder of the programs that the server setup installs (one folder per instance below
// "components"), which root runs: $ARKWELL_PROGRAM_DIR, else $ARKWELL_DATA_DIR when that is
// set (a private tree keeps its programs beside its data), else /opt/arkwell. Not the data
// folder: that one belongs to the agent's account. Not created here.
std::string MachineProgramDir();

// Folder of the launcher's service registrations (platform/ServiceControl.h), which say
// what root starts: $ARKWELL_LAUNCHER_DIR, else $ARKWELL_CONFIG_DIR/services when that is
// set (a private tree keeps them with its settings), else /etc/arkwell-launcher. Not the
// settings folder: that one belongs to the agent's account. Not created here.
std::string ServiceRegistrationDir();

// Folders that the desktop knows by name.
enum class SpecialFolder { Documents, Desktop, UserConfig, UserData, CommonData };

// Documents and Desktop: $XDG_DOCUMENTS_DIR / $XDG_DESKTOP_DIR, else $HOME/Documents or
// $HOME/Desktop; UserConfig: $XDG_CONFIG_HOME, else $HOME/.config; UserData: $XDG_DATA_HOME,
// else $HOME/.local/share; CommonData: /var/lib. Not created here.
std::string SpecialFolderPath(SpecialFolder folder);

// Creates `path` and its missing parents with `mode` (umask applies).
// Returns false and sets `error` when a part cannot be created or is not a folder.
bool MakeDirs(const std::string& path, unsigned mode, std::string* error);

}  // namespace platform
