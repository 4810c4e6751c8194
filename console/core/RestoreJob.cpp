/*
 * Turns the restore wizard's choices into a restore job. BuildFileTree names the destination
 * files. The Choose functions then edit that tree so that each file's folder comes from exactly
 * one place: the root, its filegroup, or a full path in the file's own Value. CollectMoveTargets
 * copies the tree, or each backup's recorded names moved into Root, into every file's move
 * targets. LogRangeStart and PointOutsideReach bound a point-in-time restore over the sorted list,
 * and the slider functions map positions 1 to 200 onto that range. FillRestoreJob copies the
 * selected files up to the stop log into the job, and RestoreScript wraps the job's payload.
 */
#include "console/core/RestoreJob.h"

#include <algorithm>
#include <cmath>

#include "console/core/Messages.h"
#include "jobs/model/JobPassword.h"
#include "jobs/util/SystemHelpers.h"

namespace console {

namespace {

// N 0 takes no number and uses FirstExtension; later files get "_N" and Extension: with Base
// "Sales", data N 0 gives "Sales.mdf" and N 2 gives "Sales_2.ndf".
std::string Numbered(const std::string& Base, int N, const char* FirstExtension, const char* Extension) {
  return N == 0 ? Base + FirstExtension : Base + "_" + std::to_string(N) + Extension;
}

}  // namespace

// Either separator counts, so "C:\\a\\b.mdf" and "/a/b.mdf" both give "b.mdf"; a path without one
// comes back whole, and one ending in a separator gives an empty name.
std::string BareFileName(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The data and log counters run across all groups, so numbering never restarts: PRIMARY with one
// data and one log file, then FG with one data file, gives "X.mdf", "X.ldf", "X_1.ndf". Group
// folders start empty, so the root is in force.
TFileTree BuildFileTree(const jobs::TRestoreFileInfo& Newest, const std::string& DataDirectory,
                        const std::string& BaseName) {
  TFileTree tree;
  tree.Root = DataDirectory;
  int data = 0, log = 0;
  for (const auto& group : Newest.FFileGroups) {
    TTreeGroup& item = tree.Groups.emplace_back();
    item.Name = group->Name;
    for (const auto& file : group->Files) {
      // Only the exact letter "L" counts as a log; every other type is numbered as a data file.
      const bool isLog = file->FileType == "L";
      item.Files.push_back({file->FileType, file->LogicalName,
                            isLog ? Numbered(BaseName, log++, ".ldf", ".ldf") : Numbered(BaseName, data++, ".mdf", ".ndf")});
    }
  }
  return tree;
}

std::string ItemFolder(const TFileTree& Tree, const TTreeGroup& Group) {
  // A set root overrides whatever folder the group holds.
  if (!Tree.Root.empty()) return jobs::AddTrailingBackslash(Tree.Root);
  return jobs::AddTrailingBackslash(Group.Value);
}

namespace {

// Each file of Group becomes Folder (with a trailing "/" when not empty) + its bare name.
void SetLeafFolders(TTreeGroup& Group, const std::string& Folder) {
  for (TTreeFile& file : Group.Files) file.Value = jobs::AddTrailingBackslash(Folder) + BareFileName(file.Value);
}

// The root's folder moves into every filegroup without one but Except; the root empties.
void HandRootToGroups(TFileTree& Tree, size_t Except) {
  // Without a root there is nothing to hand on, and the group folders stay as they are.
  if (Tree.Root.empty()) return;
  for (size_t g = 0; g < Tree.Groups.size(); ++g)
    if (g != Except && Tree.Groups[g].Value.empty()) Tree.Groups[g].Value = Tree.Root;
  Tree.Root.clear();
}

}  // namespace

// Every group folder is cleared and every file is cut back to its bare name, so the new root is
// the only folder left in force.
void ChooseRootFolder(TFileTree& Tree, const std::string& Folder) {
  for (TTreeGroup& group : Tree.Groups) {
    group.Value.clear();
    SetLeafFolders(group, "");
  }
  Tree.Root = Folder;
}

void ChooseGroupFolder(TFileTree& Tree, size_t Group, const std::string& Folder) {
  TTreeGroup& group = Tree.Groups.at(Group);
  SetLeafFolders(group, "");
  // Passing Groups.size() as Except excludes no group, so this group also takes the root first;
  // the next line then overwrites it with Folder.
  HandRootToGroups(Tree, Tree.Groups.size());
  group.Value = Folder;
}

// The folder is read before the group's is cleared. With root "/data", the group's "X.mdf" and
// "X_1.ndf" become full paths in "/data", the root moves to the other groups, and then the chosen
// file takes Path.
void ChooseFilePath(TFileTree& Tree, size_t Group, size_t File, const std::string& Path) {
  TTreeGroup& group = Tree.Groups.at(Group);
  const std::string folder = !group.Value.empty() ? group.Value : Tree.Root;
  SetLeafFolders(group, folder);
  group.Value.clear();
  HandRootToGroups(Tree, Group);
  group.Files.at(File).Value = Path;
}

void CollectMoveTargets(const TFileTree& Tree, const std::string& Root, jobs::TRestoreFileList& Files) {
  for (int i = 0; i < Files.Count(); ++i) {
    jobs::TRestoreFileInfo& file = *Files.Items(i);
    // Clearing first means repeated calls replace the targets rather than add to them.
    file.FMoveTargets.Clear();
    // With a tree, every file of Files receives the same targets built from it.
    if (!Tree.Groups.empty()) {
      for (const TTreeGroup& group : Tree.Groups) {
        jobs::TFileGroupInfo& target = *file.FMoveTargets.Add();
        target.Name = group.Name;
        const std::string folder = ItemFolder(Tree, group);
        for (const TTreeFile& item : group.Files) {
          jobs::TDatabaseFileInfo& move = *target.Files.Add();
          move.FileType = item.FileType;
          move.LogicalName = item.LogicalName;
          // For full paths from ChooseFilePath, neither the root nor the group holds a folder, so
          // Value is not put into a second folder.
          move.PhysicalName = folder + item.Value;
          move.FileGroupName = group.Name;
        }
      }
      continue;
    }
    // Without a tree, each file keeps its own recorded layout and only the folder of each physical
    // name changes: "D:\\old\\Sales.mdf" becomes Root followed by "Sales.mdf".
    for (const auto& group : file.FFileGroups) {
      jobs::TFileGroupInfo& target = *file.FMoveTargets.Add();
      target.Name = group->Name;
      for (const auto& recorded : group->Files) {
        jobs::TDatabaseFileInfo& move = *target.Files.Add();
        move = *recorded;
        move.PhysicalName = jobs::AddTrailingBackslash(Root) + BareFileName(recorded->PhysicalName);
      }
    }
  }
}

// The walk goes backward from just before Index and skips unselected files and filegroup backups.
// Logs do not stop it, so the nearest full or differential backup wins even with logs in between.
// Index 0 gives 0.
double LogRangeStart(const jobs::TRestoreFileList& Files, int Index) {
  for (int i = Index - 1; i >= 0; --i) {
    const jobs::TRestoreFileInfo& file = *Files.Items(i);
    if (!file.FSelected || file.FBackupType == jobs::btFileGroup) continue;
    if (file.FBackupType == jobs::btFull || file.FBackupType == jobs::btDifferential) return file.FBackupDate;
  }
  return 0;
}

std::string PointOutsideReach(const jobs::TRestoreFileList& Files, const std::string& StopLogID, double StopAt,
                              const std::function<std::string(double)>& Format) {
  const int log = Files.IndexOfID(StopLogID);
  // An ID not in the list produces no message.
  if (log < 0) return {};
  const double earliest = LogRangeStart(Files, log);
  const double latest = Files.Items(log)->FBackupDate;
  // Both ends of the range are inclusive.
  if (earliest <= 0 || (StopAt >= earliest && StopAt <= latest)) return {};
  return std::string(msg::kPointOutside) + Format(StopAt) + std::string(msg::kPointOutsideReach) + Format(earliest) +
         std::string(msg::kPointOutsideTo) + Format(latest) + ".";
}

// The range is split into 200 steps: Start 10, End 12, Position 50 gives 10.5.
double SliderTime(double Start, double End, int Position) { return Start + (End - Start) / 200.0 * Position; }

// Start 10, End 12, Time 10.5 gives 0.25 × 200 = 50. Times before Start clamp to 1 and times after
// End clamp to 200; an empty or inverted range gives 200.
int SliderPosition(double Start, double End, double Time) {
  if (End <= Start) return 200;
  return static_cast<int>(std::clamp(std::lround((Time - Start) / (End - Start) * 200.0), 1L, 200L));
}

void FillRestoreJob(const TRestoreChoices& Choices, jobs::TRestoreFileList& Files, jobs::TBackupInfo& Job) {
  Job.FAction = jobs::baRestore;
  Job.SendMail = Choices.SendMail;
  Job.SendTo = Choices.SendTo;
  // Connections are closed only when restoring onto an existing database.
  Job.CloseConnections = Choices.CloseConnections && !Choices.NewDatabase;
  Job.FRestoreFiles.Clear();
  // The caller's list is sorted in place, so both the job's order and the stop at the log follow
  // date order.
  Files.Sort();
  for (int i = 0; i < Files.Count(); ++i) {
    const jobs::TRestoreFileInfo& source = *Files.Items(i);
    if (!source.FSelected) continue;
    jobs::TRestoreFileInfo& file = *Job.FRestoreFiles.Add();
    file.Assign(source);
    file.FRestoreToDatabase = Choices.DestinationName.empty() ? source.FDatabaseName : Choices.DestinationName;
    file.FNewDatabase = Choices.NewDatabase;
    file.FRecoveryMode = Choices.Recovery;
    // An undo file is kept only for standby; for other recovery modes it is emptied.
    file.FUndoFile = Choices.Recovery == jobs::rmStandby ? Choices.UndoFile : std::string();
    file.FPointInTime = Choices.PointInTime;
    file.FStopAt = Choices.PointInTime ? Choices.StopAt : 0;
    // An empty password stays empty; any other is sealed to the agent's public key.
    file.FPassword = source.FPassword.empty() ? std::string()
                                              : jobs::ProtectJobPassword(Choices.AgentPublicKey, source.FPassword);
    // Rolling a later log forward past the point would fail and leave the database restoring.
    if (Choices.PointInTime && source.FID == Choices.StopLogID) break;
  }
  // Runs once every file is in the job, since it builds the options from those files.
  Job.BuildRestoreOptions();
}

std::string RestoreScript(const jobs::TBackupInfo& Job) {
  return "master..backupcommand 'restore \"" + Job.SaveToPayload() + "\"'";
}

}  // namespace console
