/*
 * BuildInfoReply cuts a report into 8000-character records. TBackupServer runs the backup or
 * restore engine on its own worker thread. The worker publishes its interface under
 * FInterfaceLock, so Abort and Stop coming from other threads reach the live run. If they arrive
 * before the run starts, they are stored as flags and replayed once it begins.
 */
#include "agent/engine/BackupServer.h"

#include "agent/engine/BackupEngine.h"
#include "agent/engine/RestoreEngine.h"
#include "agent/reply/TableReply.h"
#include "jobs/util/SystemHelpers.h"

namespace agent {

std::string BuildInfoReply(bool Succeeded, const std::string& Report) {
  pugi::xml_document xml;
  pugi::xml_node root = StartTableReply(xml, "Info");
  AddField(root, "returncode", TFieldType::Int);
  AddField(root, "returninfo", TFieldType::Char);
  const std::string code = Succeeded ? "0" : "-1";
  size_t start = 0;
  // The do-while always writes at least one record, even for an empty report. A 20000-character
  // report gives records at offsets 0, 8000 and 16000, and the last holds 4000 characters.
  do {
    pugi::xml_node record = AddRecord(root);
    AddValue(record, "returncode", code);
    AddValue(record, "returninfo", Report.substr(start, kInfoRecordSize));
    start += kInfoRecordSize;
  } while (start < Report.size());
  return SaveTableReply(xml, TReplyLayout::Compact);
}

TBackupServer::TBackupServer(const TEngineContext& Context, TJobReply Reply)
    : FContext(Context), FReply(std::move(Reply)) {}

TBackupServer::~TBackupServer() {
  // Aborts first, so the join below does not wait for a full run.
  Abort();
  WaitFor();
}

void TBackupServer::Execute() {
  {
    std::lock_guard<std::mutex> lock(FContext.Server.DataLock());
    RunProperties().UserName = FContext.Server.FServerProperties.LoginName;
    RunProperties().StartTime = jobs::Now();
  }
  FThread = std::thread([this] { ThreadExecute(); });
}

void TBackupServer::Abort() {
  std::lock_guard<std::mutex> lock(FInterfaceLock);
  FAbortRequested = true;
  if (FInterface) FInterface->Abort();
}

TStopAnswer TBackupServer::Stop() {
  std::lock_guard<std::mutex> lock(FInterfaceLock);
  // While an engine is live, the interface's own Stop decides between Stopping and Completing.
  if (FInterface) return FInterface->Stop() ? TStopAnswer::Stopping : TStopAnswer::Completing;
  if (FRunEnded) return TStopAnswer::Ended;
  FStopRequested = true;  // the worker has not begun its run: it stops at once
  return TStopAnswer::Stopping;
}

void TBackupServer::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

bool TBackupServer::ThreadEnded() const { return FThreadEnded; }

void TBackupServer::ThreadExecute() {
  bool succeeded = false;
  std::string report;
  {
    // The interface lives only inside this block. FInterface is cleared under the lock before the
    // block ends, so Abort never reaches a destroyed object.
    jobs::TTapsterInterface context;
    {
      std::lock_guard<std::mutex> lock(FInterfaceLock);
      FInterface = &context;
      // Replays any abort or stop that arrived before the interface existed.
      if (FAbortRequested) context.Abort();
      if (FStopRequested) context.Stop();
    }
    try {
      if (FAction == jobs::baBackup) {
        succeeded = RunBackup(context, *this, FContext, report);
      } else if (FAction == jobs::baRestore) {
        succeeded = RunRestore(context, *this, FContext, report);
      }
    } catch (const std::exception& error) {
      succeeded = false;
      // An exception fails the run, and its message becomes the whole report.
      report = error.what();
    }
    std::lock_guard<std::mutex> lock(FInterfaceLock);
    FInterface = nullptr;
    FRunEnded = true;
  }
  // Finished before the reply: a caller's next job on the same database must not find this
  // one still holding it.
  RunProperties().Finished = true;
  SendReply(succeeded, report);
  // Set last, after the reply; the agent frees the job only once this flag is true.
  FThreadEnded = true;
}

void TBackupServer::SendReply(bool Succeeded, const std::string& Report) {
  const int code = Succeeded ? 0 : -1;
  try {
    FReply(FRequest, pipes::mkXml, code, BuildInfoReply(Succeeded, Report));
  } catch (const std::exception& error) {
    // If the XML reply throws, a plain-text reply with code -1 carries the error instead. A
    // failure of that reply too is swallowed.
    try {
      FReply(FRequest, pipes::mkText, -1, error.what());
    } catch (...) {  // the caller has stopped waiting; the request is done either way
    }
  }
  FRequest.FDone = true;
}

}  // namespace agent
