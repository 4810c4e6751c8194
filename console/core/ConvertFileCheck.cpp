/*
 * Checks the files, output folder and summary of the convert wizard. CheckConvertFile fills one
 * TRestoreFileInfo from a backup header read through TTapsterInterface. ValidateConvertFiles then
 * judges the whole list: locked files first, then duplicate files or clashing output names, then
 * skipped files. From that it sets the panel picture, text and validity. OutputFolderProblem and
 * ConvertSummary are independent of the file checks.
 */
#include "console/core/ConvertFileCheck.h"

#include <exception>
#include <filesystem>

#include "codec/AKBFile.h"
#include "console/core/Messages.h"
#include "console/core/ProgressText.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/tasks/ConvertToMTFInfo.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/util/TapsterInterface.h"

namespace console {
namespace {

// Status for any exception thrown while reading the header.
constexpr int kCheckFailed = -1;

// The part after the last '/', or the whole path when it has none.
std::string FileNamePart(const std::string& Path) {
  const std::size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

void TakeHeader(jobs::TRestoreFileInfo& File, const jobs::TBackupHeader& Header) {
  const jobs::TBackupDescription& d = Header.Description;
  File.FServerName = d.ServerName;
  File.FBackupDate = d.StartTime;
  File.FDatabaseName = d.DatabaseName;
  File.FEncryption = Header.Encryption;
  // The header stores the type as a letter; the file keeps the job's type number.
  File.FBackupType = jobs::BackupTypeFromLetter(d.BackupType);
  File.FFirstLSN = d.FirstLSN;
  File.FLastLSN = d.LastLSN;
  File.FCheckpointLSN = d.CheckpointLSN;
  File.FDatabaseBackupLSN = d.DatabaseBackupLSN;
}

// The error of the pair tests, or empty: a file chosen twice, else two files that would
// be converted to one output name. The first finding for a file ends its tests; a later
// file's finding replaces an earlier one.
std::string PairError(const jobs::TRestoreFileList& Files) {
  std::string error;
  // Ordered pairs are compared, so each pair is tested twice and a later file's finding is the one
  // kept. `break` ends only the inner loop.
  for (int i = 0; i < Files.Count(); ++i) {
    const jobs::TRestoreFileInfo& a = *Files.Items(i);
    for (int j = 0; j < Files.Count(); ++j) {
      if (i == j) continue;
      const jobs::TRestoreFileInfo& b = *Files.Items(j);
      if (a.FSourceFile == b.FSourceFile) {
        error = FileNamePart(a.FSourceFile) + std::string(msg::kIncludedTwice);
        break;
      }
      const std::string output = jobs::ConvertOutputName(a.FSourceFile, "");  // no folder: the name alone
      if (output == jobs::ConvertOutputName(b.FSourceFile, "")) {
        error = a.FSourceFile + std::string(msg::kSameOutputStart) + b.FSourceFile +
                std::string(msg::kSameOutputMiddle) + output + std::string(msg::kSameOutputEnd);
        break;
      }
    }
  }
  return error;
}

}  // namespace

void CheckConvertFile(jobs::TRestoreFileInfo& File, const std::string& FileName, const std::string& Password) {
  // The password is stored before the read, so it stays on the file even when reading throws.
  File.FPassword = Password;
  try {
    File.FSourceFile = FileName;
    jobs::TTapsterInterface reader;
    jobs::TBackupHeader header;
    std::string message;
    reader.ReadBackupHeader(FileName, File.FStatus, message, Password, header);
    // Header fields are copied only on status 0; a failed read leaves the earlier values in place.
    if (File.FStatus == 0) TakeHeader(File, header);
  } catch (const std::exception&) {
    File.FStatus = kCheckFailed;
  }
  if (File.FStatus != 0) File.FEncryption = 1;
}

bool IsLocked(const jobs::TRestoreFileInfo& File) {
  return File.FStatus == codec::spNoPassword || File.FStatus == codec::spBadPassword;
}

TConvertFilesState ValidateConvertFiles(const jobs::TRestoreFileList& Files) {
  TConvertFilesState state;
  for (int i = 0; i < Files.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *Files.Items(i);
    // A selected locked file counts as Locked. An unselected file, or one with a negative status,
    // counts as Skipped. A selected file with another nonzero status counts as neither.
    if (file.FSelected && IsLocked(file))
      ++state.Locked;
    else if (!file.FSelected || file.FStatus < 0)
      ++state.Skipped;
  }
  // Pair errors are looked for only when no file is locked.
  const std::string error = state.Locked == 0 ? PairError(Files) : std::string();
  if (state.Locked > 0) {
    state.Picture = TFilesPicture::Lock;
    state.Text = std::to_string(state.Locked) + std::string(msg::kFilesLocked);
  } else if (!error.empty()) {
    state.Picture = TFilesPicture::Error;
    state.Text = error;
  } else if (state.Skipped > 0) {
    state.Picture = TFilesPicture::Warning;
    state.Text = msg::kConvertMayFail;
  }
  state.PanelVisible = state.Picture != TFilesPicture::None;
  state.PasswordLinkVisible = state.Locked > 0;
  // An empty list is never valid, because 0 skipped is not below 0 files. For example, 3 files
  // with 1 unselected and no error show the warning and are still valid.
  state.Valid = state.Locked == 0 && error.empty() && state.Skipped < Files.Count();
  return state;
}

std::string OutputFolderProblem(const std::string& Folder) {
  // Checks run in order: empty, then invalid characters, then whether a folder exists.
  if (Folder.empty()) return std::string(msg::kOutputFolderEmpty);
  if (jobs::IsInvalidPathTemplate(Folder)) return std::string(msg::kOutputFolderInvalid);
  std::error_code ignored;  // a folder that cannot be examined counts as missing
  if (!std::filesystem::is_directory(Folder, ignored)) return std::string(msg::kOutputFolderMissing);
  return {};
}

std::vector<TSummaryLine> ConvertSummary(const jobs::TRestoreFileList& Files, const std::string& OutputFolder,
                                         bool Overwrite, bool ContinueOnError) {
  std::string sources;
  // Source paths are joined with the break text between them, with none before the first.
  for (int i = 0; i < Files.Count(); ++i)
    sources += (i > 0 ? std::string(msg::kSummaryFileBreak) : std::string()) + Files.Items(i)->FSourceFile;
  return {{std::string(msg::kConvertSourceFiles), true},
          {sources},
          {""},
          {std::string(msg::kConvertOutputSettings), true},
          {std::string(msg::kConvertOutputFolderLine) + OutputFolder},
          {""},
          {std::string(msg::kConvertOverwriteLine) + YesNoText(Overwrite)},
          {std::string(msg::kConvertContinueLine) + YesNoText(ContinueOnError)}};
}

}  // namespace console
