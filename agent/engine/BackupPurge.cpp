#include "agent/engine/BackupPurge.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "agent/engine/EngineRun.h"
#include "agent/engine/EngineStatements.h"
#include "agent/Messages.h"
#include "agent/store/StoreBackup.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "objectstore/S3Url.h"

namespace agent {

namespace {

// Only the Keep verdicts reach this, through Purge's last branch; Delete and NotDeleted have their
// own lines, so they get nothing here.
const char* WhyKept(jobs::TRetentionVerdict Verdict) {
  switch (Verdict) {
    case jobs::TRetentionVerdict::KeepFull: return msg::kPurgeKeptFull;
    case jobs::TRetentionVerdict::KeepDifferential: return msg::kPurgeKeptDifferential;
    case jobs::TRetentionVerdict::KeepLog: return msg::kPurgeKeptLog;
    case jobs::TRetentionVerdict::KeepFileGroup: return msg::kPurgeKeptFileGroup;
    case jobs::TRetentionVerdict::KeepNoFull: return msg::kPurgeKeptNoFull;
    case jobs::TRetentionVerdict::KeepNoLSN: return msg::kPurgeKeptNoLSN;
    case jobs::TRetentionVerdict::KeepUnreadable: return msg::kPurgeKeptUnreadable;
    case jobs::TRetentionVerdict::KeepUnverified: return msg::kPurgeKeptUnverified;
    case jobs::TRetentionVerdict::Delete:
    case jobs::TRetentionVerdict::NotDeleted: break;
  }
  return "";
}

// " (why it went: <the file the rule names>)"; nothing for a decision with no rule.
std::string WhyDeleted(const jobs::TRetentionDecision& Decision) {
  const char* rule = "";
  switch (Decision.Rule) {
    case jobs::TRetentionRule::OlderFull: rule = msg::kPurgeRuleOlderFull; break;
    case jobs::TRetentionRule::OtherDifferential: rule = msg::kPurgeRuleOtherDifferential; break;
    case jobs::TRetentionRule::LogBeforeBase: rule = msg::kPurgeRuleLogBeforeBase; break;
    case jobs::TRetentionRule::FileGroupBeforeFull: rule = msg::kPurgeRuleFileGroupBeforeFull; break;
    case jobs::TRetentionRule::LeftPath: rule = msg::kPurgeRuleLeftPath; break;
    // With no rule there is no text at all, so no lone ")" is left behind.
    case jobs::TRetentionRule::None: return {};
  }
  // The rule's text is followed by the named base file and a closing parenthesis, for example the
  // base "X_FULL.akb" gives the rule text, then "X_FULL.akb)".
  return rule + Decision.Base + ")";
}

// What msdb records of the owners' backup sets; empty when it cannot be read.
jobs::TKnownBackupSets KnownBackupSets(const jobs::TConnectionProperties& Msdb, const std::vector<jobs::TRetentionOwner>& Owners) {
  jobs::TKnownBackupSets known;
  try {
    jobs::TSQLExecuteObject msdb(Msdb);
    jobs::SqlQuery& query = msdb.Query();
    for (const jobs::TRetentionOwner& owner : Owners) {
      // Runs one query per owner on the same connection. The LSN columns are cast to char(50) so
      // they arrive as text.
      jobs::RunSQLTemplate(query,
                           "SELECT backup_set_uuid, type, cast(first_lsn as char(50)) as first_lsn, cast(last_lsn as char(50)) "
                           "as last_lsn, cast(checkpoint_lsn as char(50)) as checkpoint_lsn, cast(database_backup_lsn as "
                           "char(50)) as database_backup_lsn FROM msdb..backupset WHERE database_name = N" +
                               QuoteLiteral(owner.Database),
                           true);
      for (; !query.Eof(); query.Next()) {
        jobs::TBackupDescription set;
        // char(50) values are blank-padded to their full width, so every field is trimmed before
        // it is stored.
        set.BackupSetUUID = TrimBlanks(query.FieldByName("backup_set_uuid").AsString());
        set.BackupType = TrimBlanks(query.FieldByName("type").AsString());
        set.FirstLSN = TrimBlanks(query.FieldByName("first_lsn").AsString());
        set.LastLSN = TrimBlanks(query.FieldByName("last_lsn").AsString());
        set.CheckpointLSN = TrimBlanks(query.FieldByName("checkpoint_lsn").AsString());
        set.DatabaseBackupLSN = TrimBlanks(query.FieldByName("database_backup_lsn").AsString());
        std::string key = set.BackupSetUUID;
        // Keys are upper-cased, so a lookup must upper-case its UUID too. If two rows share a
        // UUID, the later row replaces the earlier one.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        known[key] = std::move(set);
      }
    }
  } catch (const std::exception&) {
    // Any failure, even after some owners were read, throws away every set read so far. The
    // planners then get none rather than a partial list.
    return {};  // judged by the files alone, as before msdb was asked
  }
  return known;
}

TPurgeAccount Purge(const jobs::TOption& Options, const std::string& Folder, double Cutoff,
                    const std::vector<jobs::TRetentionOwner>& Owners, const std::set<std::string>& Keep,
                    const jobs::TConnectionProperties& Msdb) {
  const bool inStore = objectstore::IsS3Url(Folder);
  // This throw is caught in PurgeBackups and reported as the account's one warning.
  if (!inStore && !IsFullPath(Folder)) throw std::runtime_error(msg::kFolderNotFullPath + Folder + ")");
  const jobs::TKnownBackupSets known = KnownBackupSets(Msdb, Owners);
  const jobs::TRetentionPlan plan = inStore ? PurgeOldObjects(Options, Folder, Cutoff, Owners, Keep, known)
                                            : jobs::PurgeBackupFolder(Folder, Cutoff, Owners, Keep, known);
  TPurgeAccount account;
  for (const jobs::TRetentionDecision& decision : plan.Decisions) {
    if (decision.Verdict == jobs::TRetentionVerdict::Delete) {
      account.Text += msg::kPurgeDeleted + decision.Name + WhyDeleted(decision) + kLineBreak;
    } else if (decision.Verdict == jobs::TRetentionVerdict::NotDeleted) {
      account.Text += msg::kPurgeNotDeleted + decision.Name + " (" + decision.Detail + ")" + kLineBreak;
      // Only a failed deletion marks the account as a warning; files that are kept do not.
      account.Warning = true;
    } else {
      account.Text += msg::kPurgeKept + decision.Name + WhyKept(decision.Verdict) + kLineBreak;
    }
  }
  return account;
}

}  // namespace

TPurgeAccount PurgeBackups(const jobs::TOption& Options, const std::string& Folder, double Cutoff,
                           const std::vector<jobs::TRetentionOwner>& Owners, const std::set<std::string>& Keep,
                           const jobs::TConnectionProperties& Msdb) {
  try {
    return Purge(Options, Folder, Cutoff, Owners, Keep, Msdb);
  } catch (const std::exception& error) {
    // The reason is followed by two line breaks, and the account is marked as a warning.
    return {msg::kDeletedFilesFail + std::string(error.what()) + kLineBreak + kLineBreak, true};
  }
}

}  // namespace agent
