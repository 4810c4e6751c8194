#pragma once
// Opening ".akb" files (local or s3://) for the file commands, through the codec's password probe: the
// password comes from a password file, or is asked for on the terminal when the file
// needs one, never from the command line. Single-threaded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "codec/AKBFile.h"
#include "jobs/model/BackupDescription.h"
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
  std::unique_ptr<codec::TAKBFile> File;  // at the start of its data
  int KeyType = -1;           // -1: not encrypted
  std::string Password;       // as it opened the file
  jobs::TBackupHeader Header;  // its description and backup set header
};

// FileName opened for reading and read by the header reader of every reader
// (jobs::ReadOpenBackupHeader): it holds all of its backup data, and that data is a backup.
// Throws TFailure naming FileName and the cause: no such file, not a backup file, cut, data
// that is no backup, a password that is needed and not given, or one that does not open it.
TOpenedBackup OpenBackup(const std::string& FileName, const TFileAccess& Passwords);

// "FILE: cause", the form of every error about a file.
std::string AboutFile(const std::string& FileName, const std::string& Cause);

}  // namespace cli
