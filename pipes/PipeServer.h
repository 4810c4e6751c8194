#pragma once
// The server of one listening pipe: a thread that takes one caller at a time, reads one
// record, acknowledges a data record and then hands it to its owner, keeping the
// connection for the caller's next record. Callers that arrive meanwhile wait for the
// pipe (PipeClient) while the owner's handler runs.
// A stop record from a caller is dropped unanswered like any record that is no message:
// the thread ends only through ClosePipe, in this process.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "pipes/PipeRecord.h"
#include "platform/PipeAccess.h"
#include "platform/PipeListener.h"

namespace pipes {

class TPipeServer {
 public:
  // Called in the server thread for every acknowledged data record, one at a time, with
  // the kernel's credentials of the process that sent it (pid 0 when the kernel did not
  // say). An exception it raises is dropped; the server goes on with the next connection.
  using RecordHandler = std::function<void(const TPipeRecord& rec, const platform::PipePeer& sender)>;

  // Opens the pipe `pipeName` on `server` (empty or "." for this machine, the only one
  // served) for the callers `access` admits, and starts the thread.
  // Throws EPipeError "Requested PIPE exists already." while another server owns the
  // name, "Could not create PIPE." when the pipe cannot be made (followed by the reason
  // when a folder of the pipe may not be used).
  TPipeServer(const std::string& server, const std::string& pipeName,
              const platform::PipeAccess& access, RecordHandler onRecord);
  // ClosePipe. REQUIRES: not called from the record handler.
  ~TPipeServer();
  TPipeServer(const TPipeServer&) = delete;
  TPipeServer& operator=(const TPipeServer&) = delete;

  // Stops the thread, waiting for a running handler to return, and removes the pipe.
  // REQUIRES: not called from the record handler.
  void ClosePipe();

  // True from just before the thread first waits for a connection. Any thread.
  bool Listening() const { return FListening.load(); }
  // Returns once Listening is true: woken by the thread, no polling. Any thread.
  void WaitUntilListening() const { FListening.wait(false); }
  // "\\<server>\pipe\<name>".
  const std::string& PipePath() const { return FPipePath; }

 private:
  void Execute();

  std::string FPipePath;
  std::unique_ptr<platform::PipeListener> FHandle;
  RecordHandler FOnRecord;
  std::atomic<bool> FListening{false};
  std::thread FThread;
};

// Opens pipe `pipeName` of this machine for the callers `access` admits. Throws as the
// TPipeServer constructor does.
std::unique_ptr<platform::PipeListener> OpenPipeListener(
    const std::string& pipeName, const platform::PipeAccess& access,
    platform::PipeListener::Waking waking = platform::PipeListener::Waking::kByWake);

// Serves one record of `connection` as a TPipeServer does: sends the ready record (unless
// a kept connection's caller has it), acknowledges a data record, then hands it to
// `onRecord` (may be empty); an exception it raises is dropped. True when the record was
// acknowledged, so the connection may be kept for the caller's next one.
// REQUIRES: a caller taken with ReadyRecord::kLeaveToServer.
bool ServeConnection(platform::PipeConnection& connection, const TPipeServer::RecordHandler& onRecord);

// "\\" + server ("." when empty) + "\pipe\" + name.
std::string FormatPipePath(const std::string& server, const std::string& pipeName);
// True for the names of this machine: empty and ".".
bool IsLocalServer(const std::string& server);

}  // namespace pipes
