#pragma once
// The agent's answer to every command that reaches its pipe (verbs in pipes/CommandParser.h).
// ExecuteCommand runs on the pipe thread, one command at a time, and answers the request
// once through the reply channel: a text or XML reply with code 0 on success, the error
// reply (text, code -1, the failure's message) when the command's work fails. Backup and
// Restore only start a job; the job answers when it ends. A job's name is the reply pipe of
// the call that started it (Request.FSender): the caller knows it without being told, and
// the Activity document lists it ("job") with its payload's ID ("id"), by which a caller
// finds the job it started. Abort "<job>" stops that job (TServedJob::Stop)
// and answers at once how the stop was taken. A caller without full rights sees in the
// Activity document, and stops, only the jobs and readings its own account started; to
// it another's job is not running (CallerPaths.h). A RestoreFileList or RestoreHeader is named
// so too, from the moment it is queued: Abort of its name ends its reading at the next
// block (or before it starts), and the reader answers -1 with msg::kReadingStopped.
//
// Only messages of kind command that name a reply pipe of the extended procedure's form are
// carried out; anything else is dropped unanswered (ReplyChannel.h).
//
// The verbs that may take long (RestoreFileList, RestoreHeader, TestMail, GetDir of an
// s3:// location) run on the
// interpreter's workers (CommandWorkers.h) and answer from there: the pipe thread goes on
// with the next caller at once. The file readers open only regular files: a FIFO or device
// is refused before anything opens it, since open() could wait for ever.
//
// The agent's options (Server.FOptions) and job list (Server.FOperations) are shared with
// job threads and the release timer: both are used under Server.DataLock(). Options change
// as a whole, and only once a SetOptions document has been read completely. A stored mail
// password never leaves the agent: GetOptions shows it as msg::kStoredPasswordPlaceholder,
// and that text given back to SetOptions or TestMail stands for the stored password, but only
// with the stored mail server, port and account (SetOptions that moves the mail elsewhere
// with the placeholder is refused, and nothing changes). The
// object store's secret key never leaves either (msg::kStoredSecretKeyPlaceholder) and
// comes in only sealed to the agent's key (jobs::ProtectJobPassword); a plain one is
// refused and the options stay as they were. The placeholder (or an empty field) stands
// for the stored secret only with the stored endpoint, region and access key. The store's
// settings and the prefixes granted to members (S3MemberPrefixes) are changed only by a
// full caller; an entry of those prefixes that is no literal location is refused.
//
// Paths are used for a caller as CallerPaths.h says: GetDir lists a folder the caller may
// not list as one that cannot be read, TestDir answers for a folder the caller cannot reach
// that it does not exist and for one it may not write that files cannot be made there,
// MakeDir makes a folder only where the caller may, the file readers read only a file the
// caller may read, and a job with a path the caller may not use is refused before it starts,
// as are options that move the backup or log folder to one the caller may not write. In the
// object store, GetDir lists, the readers read and jobs use only granted locations.
#include <pugixml.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "agent/commands/CallerPaths.h"
#include "agent/commands/CommandWorkers.h"
#include "agent/engine/JobEngine.h"
#include "jobs/model/Option.h"
#include "pipes/DataInfo.h"
#include "platform/KeyStore.h"

namespace agent {

class TCommandInterpreter {
 public:
  // REQUIRES: Context and Engine outlive the interpreter. Root is the key store of the
  // agent's options; FullCallers the callers that act with the agent's rights.
  TCommandInterpreter(const TJobContext& Context, TJobEngine& Engine,
                      platform::KeyStore Root = platform::KeyStore::Machine(),
                      platform::PipeAccess FullCallers = platform::PipeAccess().AdmitRoot());

  // Performs Request and answers Request.FSender; marks Request.FDone. Never throws for a
  // failure of the command itself.
  void ExecuteCommand(pipes::TDataInfo& Request);

  // Returns once every long verb started so far has answered. REQUIRES: not on a worker.
  void WaitForLongCommands() { FWorkers.Wait(); }

  // The "Activity" document: one record per job of the list whose run is not finished and
  // that Caller may stop (CallerPaths.h: a full caller every job, another its own).
  void BuildActivityXml(pugi::xml_document& Xml, const pipes::TDataInfo& Caller) const;

 private:
  void Perform(pipes::TDataInfo& Request);
  // Answers Request on a worker, through PerformLong.
  void StartLongCommand(pipes::TDataInfo& Request);
  void PerformLong(pipes::TDataInfo& Request);
  void ReadBackupFile(pipes::TDataInfo& Request, const std::atomic<bool>& Stop);
  void GetStoreDir(pipes::TDataInfo& Request);
  void TestDir(pipes::TDataInfo& Request);
  void MakeDir(pipes::TDataInfo& Request);
  void StartJob(pipes::TDataInfo& Request);
  void StopJob(pipes::TDataInfo& Request);
  void GetOptions(pipes::TDataInfo& Request);
  void SetOptions(pipes::TDataInfo& Request);
  void TestMail(pipes::TDataInfo& Request);
  static std::string ReceivedSecretKey(const jobs::TOption& Received, const jobs::TOption& Current);

  void ReplyText(pipes::TDataInfo& Request, int Code, const std::string& Text) const;
  void ReplyXml(pipes::TDataInfo& Request, const pugi::xml_document& Xml, bool Readable) const;
  void Reply(pipes::TDataInfo& Request, pipes::TMessageKind Kind, int Code, const std::string& Text) const;

  jobs::TOption CurrentOptions() const;
  void ReplaceOptions(const jobs::TOption& Options);
  std::string LogFolder() const;

  // The file readers queued or running, by the reply pipe of their call.
  struct TReader {
    std::shared_ptr<std::atomic<bool>> Stop;
    platform::PipePeer Starter;  // the sender of the call, who may stop it
  };
  std::shared_ptr<std::atomic<bool>> AddReader(const pipes::TDataInfo& Request);
  void RemoveReader(const std::string& Name);
  // False when no reader has that name or Request's caller may not stop it.
  bool StopReader(const pipes::TDataInfo& Request, const std::string& Name);

  const TJobContext& FContext;
  TJobEngine& FEngine;
  platform::KeyStore FRoot;
  TCallerPaths FCallerPaths;
  std::mutex FReadersLock;
  std::map<std::string, TReader> FReaders;
  TCommandWorkers FWorkers;  // last: its tasks use the members above
};

}  // namespace agent
