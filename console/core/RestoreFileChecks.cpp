/*
 * Reads backup files through agent calls and judges whether the files a user chose make one
 * restore. CheckBackupFile resets a TRestoreFileInfo, then calls the header verb and then the
 * file-list verb. It fills in the header facts and file groups, or a status code and text when the
 * agent refuses or an exception occurs. ValidateFiles counts the chosen files by status and kind,
 * compares every ordered pair of readable ones, and picks one picture and text for the panel.
 * UnreadableFileReasons gathers the texts of files that could not be read.
 */
#include "console/core/RestoreFileChecks.h"

#include <exception>

#include "console/core/Messages.h"
#include "console/core/RestoreJob.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/TaskSteps.h"

namespace console {

namespace {

// A result without the column reads as empty rather than failing.
std::string Text(const jobs::SqlQuery& Query, const char* Column) {
  return Query.HasField(Column) ? Query.FieldByName(Column).AsString() : std::string();
}

// Opens the verb's call; false, with File.FStatus set, when the agent answered with a code.
bool OpenVerb(jobs::SqlQuery& Query, jobs::TRestoreFileInfo& File, const char* Verb, const std::string& Password) {
  jobs::RunSQLTemplate(Query, jobs::AgentCall(Verb, {File.FSourceFile, Password}), true);
  // Only the agent's error answer carries a ReturnCode column. Any other result is the verb's
  // data, and it is left open for the caller to read.
  if (!Query.HasField("ReturnCode")) return true;
  // An error answer with no row gives kStatusCheckFailed and no text.
  File.FStatus = Query.Eof() ? kStatusCheckFailed : Query.FieldByName("ReturnCode").AsInteger();
  File.FStatusText = Query.Eof() ? std::string() : Text(Query, "ReturnInfo");
  return false;
}

void ReadHeader(const jobs::SqlQuery& Query, jobs::TRestoreFileInfo& File) {
  // This throw is caught in CheckBackupFile, which records kStatusCheckFailed with its text.
  if (Query.Eof()) throw std::runtime_error("no header");
  File.FServerName = Text(Query, "servername");
  File.FBackupDate = Query.FieldByName("start_time").AsDateTime();
  File.FDatabaseName = Text(Query, "dbname");
  File.FEncryption = Query.FieldByName("encryption").AsInteger();
  File.FBackupType = jobs::BackupTypeFromLetter(Text(Query, "backup_type"));
  File.FFirstLSN = Text(Query, "first_lsn");
  File.FLastLSN = Text(Query, "last_lsn");
  File.FCheckpointLSN = Text(Query, "checkpoint_lsn");
  File.FDatabaseBackupLSN = Text(Query, "database_backup_lsn");
}

void ReadFileList(jobs::SqlQuery& Query, jobs::TRestoreFileInfo& File) {
  for (Query.First(); !Query.Eof(); Query.Next()) {
    std::string group = Text(Query, "FileGroupName");
    // Rows with no file group name all go into one group named by kTransactionLogGroup.
    if (group.empty()) group = std::string(msg::kTransactionLogGroup);
    jobs::TFileGroupInfo* target = nullptr;
    // Groups are looked up by name, so rows of one group share a single entry whatever their
    // order.
    for (const auto& existing : File.FFileGroups)
      if (existing->Name == group) target = existing.get();
    if (!target) {
      target = File.FFileGroups.Add();
      target->Name = group;
    }
    jobs::TDatabaseFileInfo* file = target->Files.Add();
    file->FileType = Text(Query, "Type");
    file->LogicalName = Text(Query, "LogicalName");
    file->PhysicalName = Text(Query, "PhysicalName");
    file->FileGroupName = group;
  }
}

}  // namespace

bool NeedsPassword(int Status) { return Status == kStatusNoPassword || Status == kStatusWrongPassword; }

int OtherConnections(jobs::SqlQuery& Query, const std::string& Database) {
  std::string name;
  // Each single quote is doubled so the name stays inside the N'...' literal; for example a'b
  // becomes a''b.
  for (char c : Database) name += c == '\'' ? std::string("''") : std::string(1, c);
  // The query counts sessions on that database with spid above 50, leaving out this connection.
  jobs::RunSQLTemplate(Query,
                       "SELECT COUNT(*) FROM master..sysprocesses WHERE dbid = DB_ID(N'" + name +
                           "') AND spid > 50 AND spid <> @@SPID",
                       true);
  // A result with no row counts as 0.
  return Query.Eof() ? 0 : Query.Field(0).AsInteger();
}

void CheckBackupFile(jobs::SqlQuery& Query, jobs::TRestoreFileInfo& File, const std::string& Password,
                     const std::string& FileName) {
  File.FPassword = Password;
  // Groups and text from an earlier check are cleared first, so an early return leaves nothing
  // stale behind.
  File.FFileGroups.Clear();
  File.FStatusText.clear();
  try {
    // Status 0 marks a file that was read. It is set before the calls, so a file that reads fully
    // ends at 0.
    File.FStatus = 0;
    File.FSourceFile = FileName;
    if (!OpenVerb(Query, File, "RestoreHeader", Password)) return;
    ReadHeader(Query, File);
    if (!OpenVerb(Query, File, "RestoreFileList", Password)) return;
    ReadFileList(Query, File);
  } catch (const std::exception& error) {
    File.FStatus = kStatusCheckFailed;
    File.FStatusText = error.what();
  }
}

const std::string& RestoreSequenceKey(const jobs::TRestoreFileInfo& File) {
  // A full backup is keyed by its own first LSN, and every other kind by the database backup LSN
  // it rests on. A full backup and the differentials and logs over it therefore share one key.
  return File.FBackupType == jobs::btFull ? File.FFirstLSN : File.FDatabaseBackupLSN;
}

namespace {

struct TPairTexts {
  std::string A, B, C, D;
};

bool SameMembers(const jobs::TRestoreFileInfo& X, const jobs::TRestoreFileInfo& Y) {
  return X.FFirstLSN == Y.FFirstLSN && X.FLastLSN == Y.FLastLSN && X.FCheckpointLSN == Y.FCheckpointLSN &&
         X.FDatabaseBackupLSN == Y.FDatabaseBackupLSN && X.FBackupType == Y.FBackupType;
}

// Whether X and Y restore in one sequence: they rest on the same full backup, or one is a
// log backup resting on a full backup taken after the other ended, as the log chain runs
// on across full backups (a point before a full backup is reached from the one before it).
bool InSequence(const jobs::TRestoreFileInfo& X, const jobs::TRestoreFileInfo& Y) {
  if (RestoreSequenceKey(X) == RestoreSequenceKey(Y)) return true;
  const auto after = [](const jobs::TRestoreFileInfo& Log, const jobs::TRestoreFileInfo& Other) {
    // A log whose database backup LSN is at or past the other file's last LSN rests on a full
    // backup taken after that file ended, so the two still run in one sequence.
    return Log.FBackupType == jobs::btLog && jobs::CompareLSN(Log.FDatabaseBackupLSN, Other.FLastLSN) >= 0;
  };
  return after(X, Y) || after(Y, X);
}

// A file that takes part: chosen and read.
bool Counts(const jobs::TRestoreFileInfo& File) { return File.FSelected && File.FStatus >= 0; }

// The findings over every ordered pair of files that take part (an unchecked or unread
// file has no facts to compare); the first test that applies ends a file's tests.
TPairTexts PairFindings(const jobs::TRestoreFileList& List) {
  // Each finding overwrites earlier ones of its kind, so a text names the last pair found.
  TPairTexts texts;
  for (int i = 0; i < List.Count(); ++i) {
    const jobs::TRestoreFileInfo& x = *List.Items(i);
    if (!Counts(x)) continue;
    for (int j = 0; j < List.Count(); ++j) {
      const jobs::TRestoreFileInfo& y = *List.Items(j);
      if (i == j || !Counts(y)) continue;
      // This is the same path chosen twice.
      if (x.FSourceFile == y.FSourceFile) {
        texts.A = BareFileName(x.FSourceFile) + std::string(msg::kIncludedTwice);
      } else if (x.FDatabaseName == y.FDatabaseName && x.FBackupType == jobs::btFull && y.FBackupType == jobs::btFull) {
        texts.A = x.FDatabaseName + std::string(msg::kDatabaseIncludedTwice);
      } else if (SameMembers(x, y)) {
        texts.B = BareFileName(x.FSourceFile) + " and " + BareFileName(y.FSourceFile) + std::string(msg::kSameMembers);
      } else if (x.FDatabaseName != y.FDatabaseName) {
        texts.D = BareFileName(x.FSourceFile) + std::string(msg::kBackupFromDatabase) + x.FDatabaseName +
                  std::string(msg::kOtherFilesFromDatabase) + y.FDatabaseName + ".";
      } else if (!InSequence(x, y)) {
        texts.C = std::string(msg::kNotInSequence) + BareFileName(x.FSourceFile) + " and " + BareFileName(y.FSourceFile);
      } else {
        // Only a pair with no finding goes on to the next y. Any finding breaks out and ends x's
        // tests.
        continue;
      }
      break;
    }
  }
  return texts;
}

}  // namespace

TFileValidation ValidateFiles(const jobs::TRestoreFileList& List) {
  TFileValidation v;
  int differential = 0, log = 0;
  for (int i = 0; i < List.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *List.Items(i);
    if (!file.FSelected) {
      ++v.Skipped;
    } else if (NeedsPassword(file.FStatus)) {
      ++v.Locked;
    } else if (file.FStatus < 0) {
      ++v.Skipped;
    } else if (file.FBackupType == jobs::btFull) {
      ++v.FullCount;
    } else if (file.FBackupType == jobs::btDifferential) {
      ++differential;
    } else if (file.FBackupType == jobs::btLog) {
      ++log;
    } else {
      ++v.FileGroupCount;
    }
  }
  // Two or more full backups with no other kind restore several databases at once. In that case
  // only the duplicate findings in texts.A count as errors.
  v.MultiDatabase = v.FullCount >= 2 && differential == 0 && log == 0 && v.FileGroupCount == 0;
  // With any locked file the pairs are not compared, since a locked file's facts are unread.
  const TPairTexts texts = v.Locked == 0 ? PairFindings(List) : TPairTexts{};
  const auto show = [&](TValidationPicture Picture, std::string Text) {
    v.Picture = Picture;
    v.Text = std::move(Text);
  };
  const std::string skipped(msg::kRequiredFilesMayFail);
  // The order is fixed: locked files first, then multi-database duplicates, then the single-kind
  // limits, then the pair findings in the order A, B, C, D.
  if (v.Locked >= 1) {
    show(TValidationPicture::Lock, std::to_string(v.Locked) + std::string(msg::kFilesNeedDecrypting));
  } else if (v.MultiDatabase) {
    if (!texts.A.empty()) show(TValidationPicture::Error, texts.A);
  } else if (v.FullCount >= 2) {
    show(TValidationPicture::Error, std::string(msg::kOneFullOnly));
  } else if (v.FileGroupCount >= 2) {
    show(TValidationPicture::Error, std::string(msg::kOneFileGroupOnly));
  } else if (differential >= 2) {
    show(TValidationPicture::Error, std::string(msg::kOneDifferentialOnly));
  } else {
    for (const std::string* text : {&texts.A, &texts.B, &texts.C, &texts.D})
      if (!text->empty()) {
        show(TValidationPicture::Error, *text);
        break;
      }
  }
  // The skipped-file warning shows only when nothing else was chosen to show.
  if (v.Picture == TValidationPicture::None && v.Skipped > 0) show(TValidationPicture::Warning, skipped);
  const bool error = v.Picture == TValidationPicture::Error;
  v.PanelVisible = v.Locked > 0 || v.Skipped > 0 || error;
  v.PasswordLinkVisible = v.Locked > 0;
  // At least one file must be counted rather than skipped. For example, three unchosen files give
  // Skipped 3 of Count 3, which is invalid, and an empty list is also invalid.
  v.Valid = v.Locked == 0 && !error && v.Skipped < List.Count();
  return v;
}

std::string UnreadableFileReasons(const jobs::TRestoreFileList& List) {
  std::string reasons;
  for (int i = 0; i < List.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *List.Items(i);
    // Files that were read (status 0) and files that only wait for a password are left out.
    if (file.FStatus == 0 || NeedsPassword(file.FStatus)) continue;
    const std::string reason = file.FStatusText.empty()
                                   ? std::string(msg::kUnreadableWithCode) + std::to_string(file.FStatus) + ")"
                                   : file.FStatusText;
    const bool named = reason.find(file.FSourceFile) != std::string::npos;  // the reader's texts name the file
    // Each reason goes on its own line, prefixed by the file's bare name unless the text already
    // contains the full path.
    reasons += (reasons.empty() ? "" : "\n") + (named ? reason : BareFileName(file.FSourceFile) + ": " + reason);
  }
  return reasons;
}

}  // namespace console
