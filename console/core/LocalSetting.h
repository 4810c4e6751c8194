#pragma once
// LocalSetting.xml, the per-user settings file of the console, and the folder it and
// Server.xml live in. The file holds one flag: whether the welcome window shows at start.
// UTF-16 LE with a byte-order mark, indented: LocalSetting > LocalSetting >
// GettingStartedWindow "True"/"False". Any thread.
#include <string>

namespace console {

// The user's settings folder: the user configuration folder (XDG) followed by
// "Norvale Software/Arkwell Manager". Not created here.
std::string SettingsFolder();
std::string ServerListFilePath();
std::string LocalSettingFilePath();

// True unless the file's flag reads false (F or N first, either case): a missing file,
// missing elements, an empty or other text and a file that cannot be parsed all show the
// welcome window.
bool ReadGettingStartedFlag(const std::string& FileName);
// Writes a new document with the flag through a temporary file that is flushed and renamed
// over the old one, creating the folder with its missing parents. Throws platform::FileError
// (or std::runtime_error) when the folder or the file cannot be written.
void WriteGettingStartedFlag(const std::string& FileName, bool Show);

}  // namespace console
