#pragma once
// Opening ".akb" files (local or s3://) for the file commands, through the codec's password probe: the
// password comes from a password file, or is asked for on the terminal when the file
// needs one, never from the command line. Single-threaded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "codec/AKBFile.h"
#include "codec/BackupStreamHeader.h"
#include "jobs/tasks/ConvertToMTFInfo.h"

namespace cli {

// How the files are reached. Empty PasswordFile: no password is given; a file that needs
// one is then asked for on the terminal when standard input is one. OpenObject, when set,
// gives the bytes of a file that is no local one (an s3:// object).
struct TFileAccess {
  std::string PasswordFile;
  jobs::TSourceOpener OpenObject;
};

struct TOpenedBackup {
  std::unique_ptr<codec::TAKBFile> File;
  int KeyType = -1;           // -1: not encrypted
  std::string Password;       // as it opened the file
};

// FileName opened for reading, checked to hold all of its backup data. Throws TFailure
// naming FileName and the cause: no such file, not a backup file, cut, a password that is
// needed and not given, or one that does not open it.
TOpenedBackup OpenBackup(const std::string& FileName, const TFileAccess& Passwords);

// The header frame at the start of the plain data of Backup, read from its current
// position (the start); FrameSize, when given, receives the bytes it took. Throws TFailure
// naming FileName when there is none.
codec::TBackupStreamHeader ReadStreamHeader(codec::TAKBFile& Backup, const std::string& FileName,
                                            std::int64_t* FrameSize = nullptr);

// "FILE: cause", the form of every error about a file.
std::string AboutFile(const std::string& FileName, const std::string& Cause);

}  // namespace cli
