#pragma once
// Backup types with their letters and names, the backup file-name normaliser, the texts
// of the device call results, and why a database cannot take a kind of backup. Shared
// by the agent's engine, the console and its wizards. Pure functions; any thread.
#include <string>

#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerProperties.h"

namespace jobs {

enum TTypeTextStyle : int { tsPhrase = 0, tsShort = 1, tsTitle = 2, tsLetter = 3 };

// "D" full, "I" differential, "L" log; any other text (case counts) is a file group.
TBackupType BackupTypeFromLetter(const std::string& Letter);

// Sets Text to the type's name in Style; types other than 0..2 are named as a file
// group. A Style outside 0..3 leaves Text as it was.
void BackupTypeToText(int Type, int Style, std::string& Text);

// Appends ".akb" when the name has no extension (a "." after the last "/", "\" or ":";
// a trailing "." counts). Then a leading "\" is dropped and at most 1000 characters
// after it are kept.
std::string NormalizeBackupFileName(const std::string& Name);

// The text of a TapsterCommand result; "Unknown Tapster error." for any unlisted code.
std::string VirtualDeviceErrorText(int Code);

// The first reason why Database cannot take the backups flagged (Full is not
// consulted), or empty when it can.
std::string GetBackupExclusionReason(const TDatabaseProperties& Database, bool Full, bool Differential,
                                     bool Log, bool FileGroup);

}  // namespace jobs
