#pragma once
// What the agent does with paths for a caller of its pipe. Callers the full-rights rule
// admits (root, the SQL Server service account, the agent's own account) act with the
// agent's rights, as every call through backupcommand does (sysadmin only). Any other
// admitted caller (a member of arkwell-admin) has the agent list, read, create or delete
// only where it could itself (platform/PathAccess.h): the agent is no way round its own
// rights. Such a caller uses the object store, reached with the agent's own keys, only
// where the options' S3MemberPrefixes grant it (StoreGrants.h), and sees and stops only
// the jobs and readings its own account started. A request whose sender the kernel did not
// name is treated as such a caller who may use no path and owns nothing. Any thread.
#include <string>

#include "agent/commands/StoreGrants.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/model/Option.h"
#include "pipes/DataInfo.h"
#include "platform/PathAccess.h"
#include "platform/PipeAccess.h"

namespace agent {

class TCallerPaths {
 public:
  explicit TCallerPaths(platform::PipeAccess FullCallers) : FFullCallers(std::move(FullCallers)) {}

  // Whether the caller of Request acts with the agent's rights.
  bool IsFullCaller(const pipes::TDataInfo& Request) const;
  // Whether the caller of Request may see and stop what Starter (the sender of the request
  // that started it) started: a full caller anything, another caller what its own account
  // started.
  bool MayManage(const pipes::TDataInfo& Request, const platform::PipePeer& Starter) const;

  bool May(const pipes::TDataInfo& Request, const std::string& Path, platform::PathUse Use) const;
  // May for the folder a new file Path would be made in.
  bool MayCreate(const pipes::TDataInfo& Request, const std::string& Path) const;
  // Whether the caller may use the s3:// location Url as Use, by the grants of Options.
  bool MayUseStore(const pipes::TDataInfo& Request, const std::string& Url, TStoreUse Use,
                   const jobs::TOption& Options) const;
  // Throws EAgentError (msg::kPathNotForCaller and the path) for the first path of Job the
  // caller may not use: folders a backup writes or clears, the files a restore reads (and
  // removes, when it moves them), and where it puts database, undo and moved backup files.
  // A folder where the job replaces or purges files must let the caller remove any entry
  // of it. A backup into the store is judged by the objects it names (folder and file-name
  // pattern), a restore's object or mask by its key, under the grants of Options. For a
  // caller without full rights, a local mask among the restore files is first replaced by
  // the files it matches now, each judged by name: the run reads those, and no file that
  // appears later.
  void AdmitJob(const pipes::TDataInfo& Request, jobs::TBackupInfo& Job, const jobs::TOption& Options) const;
  // Throws as AdmitJob for a folder Updated names in place of Current's that the caller
  // may not make files in (judged by Current's grants when it is in the store): the
  // default backup folder, which later jobs write, and the log folder, where the agent
  // keeps its history and templates. A folder left as it was is not judged again. Throws
  // EAgentError (msg::kStoreSettingsNotForCaller) when a caller without full rights
  // changes the store's endpoint, region, access key or secret key (Updated's secret as
  // received: only the placeholder or an empty field keep it) or the members' prefixes.
  void CheckOptions(const pipes::TDataInfo& Request, const jobs::TOption& Current, const jobs::TOption& Updated) const;

 private:
  platform::PipeAccess FFullCallers;
};

}  // namespace agent
