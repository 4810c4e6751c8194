#include "agent/engine/BackupPurge.h"

#include <stdexcept>

#include "agent/engine/EngineRun.h"
#include "agent/engine/EngineStatements.h"
#include "agent/Messages.h"
#include "agent/store/StoreBackup.h"
#include "objectstore/S3Url.h"

namespace agent {

namespace {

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

// " (why it went: <the file the rule names>)"; nothing for a decision with no rule.
std::string WhyDeleted(const jobs::TRetentionDecision& Decision) {
  const char* rule = "";
  switch (Decision.Rule) {
    case jobs::TRetentionRule::OlderFull: rule = msg::kPurgeRuleOlderFull; break;
    case jobs::TRetentionRule::OtherDifferential: rule = msg::kPurgeRuleOtherDifferential; break;
    case jobs::TRetentionRule::LogBeforeBase: rule = msg::kPurgeRuleLogBeforeBase; break;
    case jobs::TRetentionRule::FileGroupBeforeFull: rule = msg::kPurgeRuleFileGroupBeforeFull; break;
    case jobs::TRetentionRule::None: return {};
  }
  return rule + Decision.Base + ")";
}

}  // namespace

TPurgeAccount PurgeBackups(const jobs::TOption& Options, const std::string& Folder, double Cutoff,
                           const std::vector<jobs::TRetentionOwner>& Owners, const std::set<std::string>& Keep) {
  jobs::TRetentionPlan plan;
  if (objectstore::IsS3Url(Folder)) {
    plan = PurgeOldObjects(Options, Folder, Cutoff, Owners, Keep);
  } else {
    if (!IsFullPath(Folder)) throw std::runtime_error(msg::kFolderNotFullPath + Folder + ")");
    plan = jobs::PurgeBackupFolder(Folder, Cutoff, Owners, Keep);
  }
  TPurgeAccount account;
  for (const jobs::TRetentionDecision& decision : plan.Decisions) {
    if (decision.Verdict == jobs::TRetentionVerdict::Delete) {
      account.Text += msg::kPurgeDeleted + decision.Name + WhyDeleted(decision) + kLineBreak;
    } else if (decision.Verdict == jobs::TRetentionVerdict::NotDeleted) {
      account.Text += msg::kPurgeNotDeleted + decision.Name + " (" + decision.Detail + ")" + kLineBreak;
      account.Warning = true;
    } else {
      account.Text += msg::kPurgeKept + decision.Name + WhyKept(decision.Verdict) + kLineBreak;
    }
  }
  return account;
}

}  // namespace agent
