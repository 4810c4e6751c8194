#include "agent/BackupPurge.h"

#include <stdexcept>

#include "agent/EngineRun.h"
#include "agent/EngineStatements.h"
#include "agent/Messages.h"
#include "agent/StoreBackup.h"
#include "objectstore/S3Url.h"

namespace agent {

namespace {

// Maps a keep verdict to the parenthesised reason that follows the file name. Delete and
// NotDeleted get their own lines in PurgeBackups, so for them this returns an empty suffix.
const char* WhyKept(jobs::TRetentionVerdict Verdict) {
  switch (Verdict) {
    case jobs::TRetentionVerdict::KeepFull: return msg::kPurgeKeptFull;
    case jobs::TRetentionVerdict::KeepDifferential: return msg::kPurgeKeptDifferential;
    case jobs::TRetentionVerdict::KeepLog: return msg::kPurgeKeptLog;
    case jobs::TRetentionVerdict::KeepFileGroup: return msg::kPurgeKeptFileGroup;
    case jobs::TRetentionVerdict::KeepNoFull: return msg::kPurgeKeptNoFull;
    case jobs::TRetentionVerdict::KeepNoLSN: return msg::kPurgeKeptNoLSN;
    case jobs::TRetentionVerdict::KeepUnreadable: return msg::kPurgeKeptUnreadable;
    case jobs::TRetentionVerdict::Delete:
    case jobs::TRetentionVerdict::NotDeleted: break;
  }
  return "";
}

}  // namespace

TPurgeAccount PurgeBackups(const jobs::TOption& Options, const std::string& Folder, double Cutoff,
                           const std::vector<jobs::TRetentionOwner>& Owners, const std::set<std::string>& Keep) {
  jobs::TRetentionPlan plan;
  if (objectstore::IsS3Url(Folder)) {
    plan = PurgeOldObjects(Options, Folder, Cutoff, Owners, Keep);
  } else {
    // A relative folder is refused before anything is listed; the message ends in "(", which is
    // closed here.
    if (!IsFullPath(Folder)) throw std::runtime_error(msg::kFolderNotFullPath + Folder + ")");
    plan = jobs::PurgeBackupFolder(Folder, Cutoff, Owners, Keep);
  }
  TPurgeAccount account;
  for (const jobs::TRetentionDecision& decision : plan.Decisions) {
    if (decision.Verdict == jobs::TRetentionVerdict::Delete) {
      account.Text += msg::kPurgeDeleted + decision.Name + kLineBreak;
    } else if (decision.Verdict == jobs::TRetentionVerdict::NotDeleted) {
      account.Text += msg::kPurgeNotDeleted + decision.Name + " (" + decision.Detail + ")" + kLineBreak;
      // Only a file the purge meant to delete but could not raises the warning; kept files never
      // do.
      account.Warning = true;
    } else {
      account.Text += msg::kPurgeKept + decision.Name + WhyKept(decision.Verdict) + kLineBreak;
    }
  }
  return account;
}

}  // namespace agent
