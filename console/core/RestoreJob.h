#pragma once
// The restore wizard's choices turned into a restore job, without windows: the names and
// folders of the restored database files (the file tree of the destination page), the
// range of a point-in-time restore, and the job's files with their options. Pure
// functions; any thread, one owner per list.
#include <functional>
#include <string>
#include <vector>

#include "jobs/model/BackupInfo.h"

namespace console {

// The file name part of a path ("/" or "\\" separate folders).
std::string BareFileName(const std::string& Path);

// The destination's files: the root folder, and per filegroup a folder (or empty) and its
// files, each with a bare file name or a full path as Value.
struct TTreeFile {
  std::string FileType;  // the backup's type letter ("L" a log file)
  std::string LogicalName;
  std::string Value;
};
struct TTreeGroup {
  std::string Name;
  std::string Value;
  std::vector<TTreeFile> Files;
};
struct TFileTree {
  std::string Root;
  std::vector<TTreeGroup> Groups;
};

// The tree for restoring Newest's database under BaseName into DataDirectory: data files
// BaseName.mdf, BaseName_1.ndf, ... counted over every filegroup, log files BaseName.ldf,
// BaseName_1.ldf, .... Named after the destination also for a new database, so a copy
// restored beside its original never lands on the original's files.
TFileTree BuildFileTree(const jobs::TRestoreFileInfo& Newest, const std::string& DataDirectory,
                        const std::string& BaseName);

// The folder in force for the files of Group: the root's when set, else the group's,
// with a trailing "/"; empty when neither is set.
std::string ItemFolder(const TFileTree& Tree, const TTreeGroup& Group);

// A folder or file picked for an item of the tree, with what it does to the others:
// the root's folder replaces every filegroup's and reduces the files to bare names; a
// filegroup's folder first hands the root's folder to every other filegroup without one
// (and empties the root); a file's path first turns the files of its filegroup into full
// paths in the folder in force and hands the root's folder to the other filegroups.
void ChooseRootFolder(TFileTree& Tree, const std::string& Folder);
void ChooseGroupFolder(TFileTree& Tree, size_t Group, const std::string& Folder);
void ChooseFilePath(TFileTree& Tree, size_t Group, size_t File, const std::string& Path);

// Every file of Files gets its move targets: from Tree when it has groups, else from the
// file's own file list with each recorded file name put into Root.
void CollectMoveTargets(const TFileTree& Tree, const std::string& Root, jobs::TRestoreFileList& Files);

// The start of a point-in-time range for the log at Index of the sorted Files: the date of
// the nearest selected full or differential backup before it; 0 when there is none.
double LogRangeStart(const jobs::TRestoreFileList& Files, int Index);
// Whether restoring the sorted Files up to the log whose FID is StopLogID reaches the point
// StopAt: from the date of the nearest selected full or differential backup before that
// log to the log's own date. Empty when it does, or when no such base precedes the log
// (logs onto a database that is restoring already); else the message, naming the point and
// both ends as Format writes a day number.
std::string PointOutsideReach(const jobs::TRestoreFileList& Files, const std::string& StopLogID, double StopAt,
                              const std::function<std::string(double)>& Format);
// The moment of slider Position (1 to 200) between Start and End.
double SliderTime(double Start, double End, int Position);
// The slider position (1 to 200) nearest to Time between Start and End; outside, the end.
int SliderPosition(double Start, double End, double Time);

struct TRestoreChoices {
  std::string DestinationName;  // empty: every file restores onto its own database
  bool NewDatabase = false;
  jobs::TRecoveryMode Recovery = jobs::rmRecovery;
  std::string UndoFile;
  bool PointInTime = false;
  double StopAt = 0;
  std::string StopLogID;  // FID of the log the point lies in: later files are left out
  bool SendMail = false;
  std::string SendTo;
  std::string AgentPublicKey;  // passwords go into the job sealed to it
  bool CloseConnections = false;  // the other connections to the destination end first
};

// Fills Job (FAction baRestore) from the choices: Files is sorted, every selected file up
// to the point-in-time log is copied with its destination, recovery state, point in time
// and password in protected form, then the WITH-clause tails are built. Throws
// platform::DataProtectionError when a password cannot be sealed.
void FillRestoreJob(const TRestoreChoices& Choices, jobs::TRestoreFileList& Files, jobs::TBackupInfo& Job);

// The call the agent receives for Job: master..backupcommand 'restore "<payload>"'.
std::string RestoreScript(const jobs::TBackupInfo& Job);

}  // namespace console
