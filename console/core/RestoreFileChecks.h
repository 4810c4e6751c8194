#pragma once
// The checks of the backup files a restore is to use: each file's header and file list
// read through the server's agent (master..backupcommand, verbs RestoreHeader and
// RestoreFileList), and the rules that decide whether a set of checked files may be
// restored together.
//
// CheckBackupFile talks to the server and may take long: run it on a worker with its own
// connection. The password travels only inside the call; nothing here logs it. The other
// routines are pure; any thread.
#include <string>

#include "jobs/model/RestoreFileInfo.h"
#include "jobs/sql/SqlConnection.h"

namespace console {

inline constexpr int kStatusNoPassword = -102;
inline constexpr int kStatusWrongPassword = -103;
inline constexpr int kStatusMissing = -100;
inline constexpr int kStatusCheckFailed = -1;

// True for the codes that ask for a password.
bool NeedsPassword(int Status);

// Fills File from the agent's answers about FileName: FSourceFile, FPassword (Password,
// kept in clear for further checks), FStatus and, for a readable file, the header facts
// and FFileGroups. A ReturnCode reply gives its code as FStatus and its ReturnInfo as
// FStatusText; any error gives kStatusCheckFailed and the error's text. Never throws.
void CheckBackupFile(jobs::SqlQuery& Query, jobs::TRestoreFileInfo& File, const std::string& Password,
                     const std::string& FileName);

// How many sessions but Query's own are in Database now (master..sysprocesses, user
// sessions only): what keeps a restore over it from the exclusive use it needs. Talks to
// the server, as CheckBackupFile. Throws the server's error.
int OtherConnections(jobs::SqlQuery& Query, const std::string& Database);

// FFirstLSN of a full backup, FDatabaseBackupLSN of any other type.
const std::string& RestoreSequenceKey(const jobs::TRestoreFileInfo& File);

enum class TValidationPicture { None, Lock, Error, Warning };

struct TFileValidation {
  bool Valid = false;
  bool MultiDatabase = false;  // two or more full backups and nothing else
  int FullCount = 0, FileGroupCount = 0, Locked = 0, Skipped = 0;
  TValidationPicture Picture = TValidationPicture::None;
  std::string Text;
  bool PanelVisible = false;
  bool PasswordLinkVisible = false;
};

// Judges a set: at most one full, one differential and one filegroup backup (unless it is
// a set of full backups of several databases), no file twice, one database, one restore
// sequence, every file opened. Unselected or unreadable files are skipped with a warning;
// an empty set or one of only skipped files is not valid.
TFileValidation ValidateFiles(const jobs::TRestoreFileList& List);

// Why the files of List that the agent could not read cannot be used, a line each: the
// agent's reason (its code when it gave none), after the file's name and ": " unless the
// reason names the file. Files that ask for a password are not among them: the password
// link is their answer. Empty when none.
std::string UnreadableFileReasons(const jobs::TRestoreFileList& List);

}  // namespace console
