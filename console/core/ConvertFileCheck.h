#pragma once
// The convert wizard's rules without windows: reading the header of a chosen ".akb" file
// on this machine, judging the set of chosen files, the output folder's check and the
// summary.
//
// Threads: any; the wizard calls them on the UI thread.
#include <string>
#include <vector>

#include "console/core/SummaryLine.h"
#include "jobs/model/RestoreFileInfo.h"

namespace console {

// Reads FileName's header with Password into File: FSourceFile, FPassword, FStatus (0,
// codec::spFileNotFound, spNoPassword, spBadPassword, or -1 for any other failure: not a
// backup file, damaged, unreadable) and, when it is 0, the server, date, database, key
// type, backup type and the four LSNs. A file that could not be read is marked
// encrypted (FEncryption 1), so the password can still be tried on it.
void CheckConvertFile(jobs::TRestoreFileInfo& File, const std::string& FileName, const std::string& Password);

// True for a file that waits for its password (spNoPassword, spBadPassword).
bool IsLocked(const jobs::TRestoreFileInfo& File);

enum class TFilesPicture { None, Lock, Error, Warning };

// What the information panel above the file grid shows for a set of files.
struct TConvertFilesState {
  int Locked = 0;   // selected files that wait for a password
  int Skipped = 0;  // files not selected or not readable
  TFilesPicture Picture = TFilesPicture::None;
  std::string Text;
  bool PanelVisible = false;
  bool PasswordLinkVisible = false;
  bool Valid = false;  // nothing locked, no error, at least one readable file
};

// Locked files first ("n file needs to be decrypted to continue."), then errors: a file
// chosen twice, or two files whose outputs would have one name (the later one would
// overwrite or be refused); then a warning for unreadable files.
TConvertFilesState ValidateConvertFiles(const jobs::TRestoreFileList& Files);

// Empty when Folder can take the outputs, else the message under the field: empty, holding a
// character no file name may hold, or not an existing folder of this machine.
std::string OutputFolderProblem(const std::string& Folder);

// The summary page: every source file, the output folder and both options. The options
// line says "script" although its check box says "convert", as users know it.
std::vector<TSummaryLine> ConvertSummary(const jobs::TRestoreFileList& Files, const std::string& OutputFolder,
                                         bool Overwrite, bool ContinueOnError);

}  // namespace console
